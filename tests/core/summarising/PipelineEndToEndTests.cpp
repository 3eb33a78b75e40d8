/*
 * Runs one session through review, summary, filing, embedding and indexing, with real coordinators
 * and a real store around scripted model and embedding engines. The coordinators are linked by
 * callbacks: changes to the session are ingested into the store, and the summary queue going idle
 * wakes the semantic index. The order of calls matters, because the summary must be made from the
 * reviewed text. Results are then checked twice, in the session folder and in the database.
 */
#include "../store/StoreTestSupport.h"

#include "language/LanguageModelHost.h"
#include "search/EmbeddingManifest.h"
#include "search/SemanticIndexCoordinator.h"
#include "search/SemanticIndexEmbedder.h"
#include "sessions/MeetingGroupStore.h"
#include "settings/Settings.h"
#include "summaries/CorrectedTranscript.h"
#include "summarising/CorrectionCoordinator.h"
#include "summarising/MeetingSummarizer.h"
#include "summarising/SummaryCoordinator.h"
#include "ResponderEngine.h"

#include <nlohmann/json.hpp>

using namespace vellumo;
using namespace vellumo::test;

namespace {

// Gives predictable vectors without a model. The vector length must agree with dimensions(), and
// the test later looks for 768 in the database.
class EndToEndEmbeddings : public EmbeddingEngine {
public:
    std::string model() const override { return "embeddinggemma-300m-4bit-mlx"; }
    std::int64_t dimensions() const override { return 768; }
    std::future<std::vector<Vector>> embed(std::vector<std::string> texts) override
    {
        std::promise<std::vector<Vector>> reply;
        std::vector<Vector> vectors;
        // All components take the text's length modulo 7, so a text of 10 bytes becomes 768 copies
        // of 3.
        for (std::size_t i = 0; i < texts.size(); ++i) vectors.push_back(Vector(768, static_cast<float>(texts[i].size() % 7)));
        reply.set_value(std::move(vectors));
        // The value is set before the future is handed out, so callers never wait. The future
        // stays valid after the local promise is gone.
        return reply.get_future();
    }
};

// Reviews by fixing "teh", summarises, and files into "Product".
std::string modelReply(const Prompt& prompt)
{
    // The group is named in lower case although the test creates "Product", so filing has to match
    // without regard to case.
    if (prompt.system && prompt.system->rfind("You file meetings", 0) == 0) return R"({"group": "product"})";
    if (prompt.user.rfind("Meeting transcript:", 0) == 0)
        return R"({"title": "Roadmap review", "summary": "We reviewed the roadmap.", "topics": ["Search ships in May"],
                   "highlights": [1], "decisions": ["Ship search in May"], "actions": [{"text": "Write the release note"}]})";
    nlohmann::json reply = nlohmann::json::object();
    // The heading is 24 characters long including its newline, so the targets start right after
    // it. Prompts reaching this point must contain it, as the search result is not checked.
    std::string targets = prompt.user.substr(prompt.user.find("Correct these segments:\n") + 24);
    std::size_t start = 0;
    // Turns lines of the form "id: text" into a JSON object. For example "7: teh plan" gives {"7":
    // "the plan"}. A final newline ends the loop without producing an empty entry, and a line
    // without ": " is not expected.
    while (start < targets.size()) {
        auto end = targets.find('\n', start);
        std::string line = targets.substr(start, end == std::string::npos ? std::string::npos : end - start);
        auto colon = line.find(": ");
        std::string text = line.substr(colon + 2);
        // Replaces the first "teh" in a line, which is enough because the test plants a single
        // one.
        if (auto typo = text.find("teh"); typo != std::string::npos) text.replace(typo, 3, "the");
        reply[line.substr(0, colon)] = text;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return reply.dump();
}

} // namespace

struct PipelineEndToEnd : StoreTest {};

// One recorded session goes the whole way: review, summary with filing, embeddings, index.
TEST_F(PipelineEndToEnd, ATranscribedSessionIsReviewedSummarisedFiledEmbeddedAndIndexed)
{
    std::vector<nlohmann::json> lines;
    // Thirty segments with alternating speakers start 4000 apart and last 3500. Segment 3 runs
    // from 12000 to 15500, belongs to "them" and carries the typo that the review must fix.
    for (int i = 0; i < 30; ++i)
        lines.push_back(line(i % 2 ? "them" : "me", i * 4000, i * 4000 + 3500,
                             i == 3 ? "we ship teh search feature in May" : "point number " + std::to_string(i)));
    auto folder = makeMeeting("2025.03.12-1400", "mtg_e2e", lines);
    store->ingest(folder).get();

    auto engine = std::make_shared<ResponderEngine>([](const Prompt& p, std::stop_token) { return modelReply(p); });
    LanguageModelHost host([&](LanguageModelKind) { return engine; });
    MeetingGroupStore groups(support);
    MeetingGroup product = groups.create("Product").get();
    settings.set(Settings::Key::llmCorrectionEnabled, true);
    settings.set(Settings::Key::automaticSummary, true);

    MeetingSummarizer::Options options;
    options.groups = &groups;
    options.physicalMemory = 32ull << 30;
    MeetingSummarizer summarizer(host, settings, options);
    // Waiting for the ingest inside the handler means the rows are in the database before the
    // pipeline moves on. The review's handler does the same.
    summarizer.setSessionChangedHandler([&](const std::filesystem::path& f) { store->ingest(f).get(); });
    auto always = [] { return true; };
    CorrectionCoordinator review(host, always, always, settings, 32ull << 30);
    review.setSessionChangedHandler([&](const std::filesystem::path& f) { store->ingest(f).get(); });
    SummaryCoordinator summaries(summarizer, always, always, settings, 32ull << 30);

    auto embeddings = std::make_shared<EndToEndEmbeddings>();
    SemanticIndexEmbedder embedder(embeddings, clock);
    // The first operation embeds the folder and then ingests it again, so that the new vectors
    // reach the database, and returns the number of chunks in the manifest. The probes all answer
    // yes, so nothing holds the index back.
    SemanticIndexCoordinator index(SemanticIndexCoordinator::Operations{
        [&](const std::filesystem::path& f) -> std::int64_t {
            embedder.index(f).get();
            store->ingest(f).get();
            return static_cast<std::int64_t>(EmbeddingManifest::parse(readText(f / "embeddings.json")).chunks.size());
        },
        always, always, always, always, always, [&] { embedder.release().get(); }});
    // This is the only link from summaries to the index. The test never wakes the index itself, so
    // embeddings.json proves that the idle callback ran.
    summaries.setOnIdle([&] { index.wake(sessions); });

    summaries.enroll(folder);
    // With correction enabled, a session that is still to be reviewed is not eligible for a
    // summary. Draining the review first is what lets the next call pick the session up.
    review.drain(sessions);
    summaries.wake(sessions);

    auto corrected = CorrectedTranscript::read(folder);
    ASSERT_TRUE(corrected);
    EXPECT_EQ(corrected->segments[3].text, "we ship the search feature in May");
    auto summary = MeetingSummary::decode(readText(folder / "summary.json"));
    ASSERT_TRUE(summary);
    // Shows that the summary used the reviewed segments and did not fall back to the original.
    EXPECT_EQ(summary->source, MeetingSummary::Source::corrected);
    EXPECT_EQ(summary->groupID, product.id);
    EXPECT_FALSE(std::filesystem::exists(folder / "summary.queued"));
    ASSERT_TRUE(std::filesystem::exists(folder / "embeddings.json"));

    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM segments WHERE meeting_id = 'mtg_e2e' AND variant = 'corrected' "
                    "AND text = 'we ship the search feature in May'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM summaries WHERE meeting_id = 'mtg_e2e' AND title = 'Roadmap review'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM meetings WHERE id = 'mtg_e2e' AND group_id = ?", {SQLValue(product.id)}), 1);
    std::int64_t chunks = count("SELECT COUNT(*) AS n FROM transcript_chunks WHERE meeting_id = 'mtg_e2e' AND variant = 'original'");
    EXPECT_GT(chunks, 0);
    // Joins vectors to chunks without filtering by variant and expects the count of original
    // chunks, so a chunk left without a vector would show up as a difference.
    EXPECT_EQ(count("SELECT COUNT(*) AS n FROM chunk_vectors cv JOIN transcript_chunks tc ON tc.id = cv.chunk_id "
                    "WHERE tc.meeting_id = 'mtg_e2e' AND cv.dim = 768"),
              chunks);
    EXPECT_EQ(host.snapshot().borrowers, 0);
}
