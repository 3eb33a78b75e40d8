/*
 * Tests the questions a store answers about its meetings, by words, by meaning and as whole
 * transcripts, and the context it gathers for them. A second connection fills the tables, the
 * store reads them, and results come back as futures. The fake engine stands where text is turned
 * into vectors and keeps what it was given, so a test can tell whether a search used meaning at
 * all. Most tests call fill first and rely on its exact names, lines and single vector.
 */
#include "StoreTestSupport.h"

#include "ask/AskContext.h"
#include "ask/AskRetrieval.h"
#include "ask/AskQueries.h"
#include "search/EmbeddingEngine.h"
#include "search/SemanticIndexError.h"
#include "speakers/VectorCoding.h"

#include <atomic>
#include <mutex>

using namespace vellumo;
using namespace vellumo::test;

namespace {

SystemTime day(int n)
{
    // Day 1 is 09:00 UTC on 1 March 2025, and each step adds 86400 seconds. day(8) is 1740819600 +
    // 7 * 86400 = 1741424400, the same hour on 8 March.
    return SystemTime{std::chrono::seconds{1740819600 + std::int64_t{n - 1} * 86400}};
}

std::int64_t seconds(SystemTime time)
{
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// Answers every text with the same vector (or what a test puts in its place) and records the texts.
class FakeEngine : public EmbeddingEngine {
public:
    // One vector, for the single query text a search sends. It equals the vector fill stores, so
    // that chunk is a perfect match. length is reported separately, which lets a test make the two
    // disagree.
    std::vector<Vector> answer{{1, 0, 0}};
    std::int64_t length = 3;
    bool fail = false;

    std::string model() const override { return "embed-test"; }
    std::int64_t dimensions() const override { return length; }

    std::future<std::vector<Vector>> embed(std::vector<std::string> texts) override
    {
        {
            // Only the record of calls is guarded. answer, length and fail are plain fields, so a
            // test may change them only while no search is running.
            std::lock_guard lock(mutex_);
            calls_.push_back(texts);
        }
        std::promise<std::vector<Vector>> promise;
        // The failure travels inside the future and not as an exception from embed itself, so it
        // appears where the result is fetched. In both cases the future is ready when it is
        // returned.
        if (fail)
            promise.set_exception(std::make_exception_ptr(std::runtime_error("engine broke")));
        else
            promise.set_value(answer);
        return promise.get_future();
    }

    // Returns a copy made under the lock, so a test can index into it while later calls are still
    // being recorded.
    std::vector<std::vector<std::string>> calls()
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::vector<std::vector<std::string>> calls_;
};

// The engine is shared between the fixture and the searcher, so a test can alter its answers after
// the searcher has been made.
struct StoreAskTest : StoreTest {
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();

    // Rows written beside the store, through the second connection.
    void meeting(const std::string& id, SystemTime start, std::optional<std::string> title = std::nullopt)
    {
        look->run("INSERT INTO meetings (id, folder, title, started_at, duration_seconds, status) VALUES (?, ?, ?, ?, 600, 'ready')",
                  {id, "folder-" + id, SQLValue(title), seconds(start)});
    }
    void speaker(const std::string& id, const std::string& name, const std::string& state, bool self = false)
    {
        look->run("INSERT INTO speakers (id, name, is_self, state, created_at, updated_at) VALUES (?, ?, ?, ?, 0, 0)",
                  {id, name, self ? 1 : 0, state});
    }
    void participation(const std::string& meetingID, const std::string& label, std::optional<std::string> speakerID)
    {
        look->run("INSERT INTO participations (meeting_id, label, track, speaker_id, speech_seconds) VALUES (?, ?, 'system', ?, 30)",
                  {meetingID, label, SQLValue(speakerID)});
    }
    void segment(const std::string& meetingID, int ordinal, const std::string& label, int startMs, const std::string& text)
    {
        // Every line lasts two seconds, so the end follows from the start and needs no argument.
        look->run("INSERT INTO segments (meeting_id, variant, ordinal, label, start_ms, end_ms, text) VALUES (?, 'original', ?, ?, ?, ?, ?)",
                  {meetingID, ordinal, label, startMs, startMs + 2000, text});
    }
    // Adds one action item as well, so a meeting with a summary also gives plans about actions
    // something to find.
    void summary(const std::string& meetingID, std::optional<std::string> title)
    {
        look->run("INSERT INTO summaries (meeting_id, model, task, base_model, source, source_segments, created_at, title, summary) "
                  "VALUES (?, 'm', 't', 'm', 'original', 0, 0, ?, 'We agreed.')",
                  {meetingID, SQLValue(title)});
        look->run("INSERT INTO action_items (meeting_id, ordinal, text) VALUES (?, 0, 'Send notes')", {meetingID});
    }
    // Segments are given by ordinal, first and last included. The times come from first alone: 0
    // gives 0 to 30000 ms. The vector needs three numbers to agree with the dim written beside it.
    void chunkWithVector(const std::string& meetingID, int first, int last, std::vector<float> vector)
    {
        look->run("INSERT INTO transcript_chunks (meeting_id, variant, start_ms, end_ms, first_segment, last_segment, text) "
                  "VALUES (?, 'original', ?, ?, ?, ?, 'chunk')",
                  {meetingID, first * 30000, (first + 1) * 30000, first, last});
        // last_insert_rowid() belongs to the connection, so it has to be asked on look, right
        // after the insert. Inserts made by the store on its own connection cannot disturb it.
        std::int64_t id = *look->query("SELECT last_insert_rowid() AS id").front().int64("id");
        // The model name and the 3 repeat what FakeEngine reports.
        look->run("INSERT INTO chunk_vectors (chunk_id, model, dim, vector) VALUES (?, 'embed-test', 3, ?)",
                  {id, SQLValue(VectorCoding::encode(vector))});
    }

    // Two meetings, a summary, a few lines and one embedded chunk.
    void fill()
    {
        speaker("me", "Me", "named", true);
        speaker("ann", "Ann", "named");
        speaker("pro", "Speaker 3", "provisional");
        speaker("ign", "Ignored", "ignored");
        meeting("m1", day(1), "Weekly sync 1 March");
        meeting("m2", day(8));
        summary("m2", "Weekly sync 8 March");
        participation("m1", "mic_0", "me");
        participation("m1", "system_0", "ann");
        participation("m1", "system_1", "pro");
        participation("m2", "system_0", "ign");
        participation("m2", "system_1", std::nullopt);
        segment("m1", 0, "system_0", 0, "the budget is tight");
        segment("m1", 1, "system_1", 40000, "voices carry three words and more");
        segment("m2", 0, "system_0", 0, "lunch is at noon");
        chunkWithVector("m2", 0, 0, {1, 0, 0});
    }
};

// Sets nothing but the words; the rest of the filter stays open.
AskPlan plan(AskIntent intent, std::vector<std::string> text = {})
{
    return AskPlan{intent, AskFilter{std::move(text), {}, {}, {}, std::nullopt}};
}

} // namespace

TEST_F(StoreAskTest, WithoutEngineOrSemanticFlagEveryFetchEqualsAskResults)
{
    fill();
    AskRetrieval withoutEngine = store->semanticSearcher(nullptr);
    AskRetrieval withEngine = store->semanticSearcher(engine);
    for (AskIntent intent : allAskIntents) {
        // No words, a word that occurs in one line, and a word that occurs nowhere. Each intent is
        // tried with all three, so empty and filled results are both compared.
        for (const auto& text : {std::vector<std::string>{}, std::vector<std::string>{"budget"}, std::vector<std::string>{"absent"}}) {
            AskPlan p = plan(intent, text);
            AskResult expected = store->askResults(p).get();
            EXPECT_EQ(withoutEngine.semanticFetch(p, "what about the budget", true).get(), expected) << askIntentText(intent);
            EXPECT_EQ(withEngine.semanticFetch(p, "what about the budget", false).get(), expected) << askIntentText(intent);
            EXPECT_EQ(withEngine.fetch(p).get(), expected) << askIntentText(intent);
        }
    }
    // Checked once after the loops: not one of the combinations may have reached the engine.
    EXPECT_TRUE(engine->calls().empty());
}

TEST_F(StoreAskTest, OnlyUtterancesAndEmptyDigestsWithWordsUseTheEngine)
{
    fill();
    AskRetrieval retrieval = store->semanticSearcher(engine);

    // Meetings, actions and stats never embed.
    for (AskIntent intent : {AskIntent::meetings, AskIntent::actions, AskIntent::stats})
        EXPECT_EQ(retrieval.semanticFetch(plan(intent, {"absent"}), "q", true).get(), store->askResults(plan(intent, {"absent"})).get());
    EXPECT_TRUE(engine->calls().empty());

    // A digest that finds something by words keeps it.
    AskResult digest = retrieval.semanticFetch(plan(AskIntent::digest, {"budget"}), "q", true).get();
    EXPECT_EQ(digest, store->askResults(plan(AskIntent::digest, {"budget"})).get());
    EXPECT_FALSE(digest.isEmpty());
    EXPECT_TRUE(engine->calls().empty());

    // Utterances go to the search by meaning directly, with the query marked as such.
    AskResult lines = retrieval.semanticFetch(plan(AskIntent::utterances, {"budget"}), "how tight is money", true).get();
    ASSERT_EQ(engine->calls().size(), 1u);
    // What is embedded is the question as it was asked, with a prefix that marks it as a query.
    // The plan's word "budget" is not sent.
    EXPECT_EQ(engine->calls()[0], std::vector<std::string>{"task: search result | query: how tight is money"});
    ASSERT_NE(lines.as<AskResult::Utterances>(), nullptr);
    std::vector<std::string> texts;
    for (const Utterance& line : lines.as<AskResult::Utterances>()->lines)
        texts.push_back(line.text);
    // The first line is found by words, since its meeting has no vector. The second does not
    // contain "budget" and is found only through the vector of m2. The search thus joins both
    // ways.
    EXPECT_EQ(texts, (std::vector<std::string>{"the budget is tight", "lunch is at noon"}));
    EXPECT_EQ(lines.total(), 2);

    // A digest that finds nothing by words, but had words, falls back to meaning.
    AskResult fallback = retrieval.semanticFetch(plan(AskIntent::digest, {"absent"}), "food", true).get();
    // The second call overall, after the one for the utterances. No line contains "absent", so the
    // single record must come from the vector.
    EXPECT_EQ(engine->calls().size(), 2u);
    ASSERT_NE(fallback.as<AskResult::Utterances>(), nullptr);
    EXPECT_EQ(fallback.recordCount(), 1);
}

TEST_F(StoreAskTest, EmptyDigestWithoutTextDoesNotEmbed)
{
    meeting("m1", day(1));
    // The plan has no words and asks for a meeting that does not exist. m1 is in the store, so the
    // empty result is due to the filter and not to an empty database.
    AskPlan digest{AskIntent::digest, AskFilter{{}, {}, {"no-such-meeting"}, {}, std::nullopt}};
    AskResult result = store->semanticSearcher(engine).semanticFetch(digest, "anything", true).get();
    EXPECT_TRUE(result.isEmpty());
    // An empty digest stays a digest. Without words there is nothing to look for by meaning, and
    // the result must not turn into utterances.
    EXPECT_EQ(result.kind(), AskIntent::digest);
    EXPECT_TRUE(engine->calls().empty());
}

TEST_F(StoreAskTest, BadOrFailingEngineAnswersAreThrown)
{
    fill();
    AskRetrieval retrieval = store->semanticSearcher(engine);
    // Expects the search to reject whatever answer holds at that moment, and to report it as an
    // error of this one kind.
    auto expectInvalidBatch = [&] {
        try {
            retrieval.semanticFetch(plan(AskIntent::utterances, {"budget"}), "q", true).get();
            ADD_FAILURE() << "no error";
        } catch (const SemanticIndexError& error) {
            EXPECT_EQ(error.kind(), SemanticIndexError::Kind::invalidEmbeddingBatch);
        }
    };
    // First no vector at all for one text, then a vector of two numbers where dimensions() says 3.
    engine->answer = {};
    expectInvalidBatch();
    engine->answer = {{1, 0}};
    expectInvalidBatch();

    // The answer is good again, so the exception below can only be the engine's own. The plan has
    // no words this time, which shows that utterances ask the engine regardless.
    engine->answer = {{1, 0, 0}};
    engine->fail = true;
    EXPECT_THROW(retrieval.semanticFetch(plan(AskIntent::utterances), "q", true).get(), std::runtime_error);
    // The store goes on working after a failed search.
    EXPECT_FALSE(store->askResults(plan(AskIntent::meetings)).get().isEmpty());
}

TEST_F(StoreAskTest, MeetingTranscriptReadsOneMeetingWhole)
{
    fill();
    auto transcript = store->meetingTranscript("m1").get();
    EXPECT_EQ(transcript.meeting.id, "m1");
    // People of any state are listed by name, here one who is only provisional.
    EXPECT_EQ(transcript.meeting.participants, (std::vector<std::string>{"Me", "Ann", "Speaker 3"}));
    EXPECT_FALSE(transcript.summary.has_value());
    ASSERT_EQ(transcript.lines.size(), 2u);
    EXPECT_EQ(transcript.lines[0].text, "the budget is tight");

    // Reading a transcript needs no engine, so a searcher made without one will do.
    AskResult viaRetrieval = store->semanticSearcher(nullptr).transcript("m2").get();
    const auto* whole = viaRetrieval.as<AskResult::Transcript>();
    ASSERT_NE(whole, nullptr);
    // The title comes from the summary, since the meeting row has none.
    EXPECT_EQ(whole->meeting.title, "Weekly sync 8 March");
    ASSERT_TRUE(whole->summary.has_value());
    EXPECT_EQ(whole->summary->text, "We agreed.");
    EXPECT_EQ(whole->lines.size(), 1u);
    EXPECT_EQ(whole->total, 1);

    // Each entry includes the get(), so the error is caught whether it is thrown by the call or
    // kept in the future. Both ways must report the same kind and the id that was asked for.
    for (auto read : {std::function<void()>([&] { store->meetingTranscript("mtg_unknown").get(); }),
                      std::function<void()>([&] { store->semanticSearcher(nullptr).transcript("mtg_unknown").get(); })}) {
        try {
            read();
            ADD_FAILURE() << "no error";
        } catch (const AskQueries::TranscriptError& error) {
            EXPECT_EQ(error.kind(), AskQueries::TranscriptError::Kind::meetingNotFound);
            EXPECT_EQ(error.meetingID(), "mtg_unknown");
        }
    }
}

TEST_F(StoreAskTest, AskContextListsNamedPeopleNewestMeetingsAndSeries)
{
    fill();
    const AskCalendar calendar{"Europe/Berlin", 2};
    AskContext context = store->askContext(day(10), calendar, 40, 40).get();

    // Only people in the state named are offered as speakers, so "Speaker 3" and "Ignored" are
    // missing here although both appear among the participants below.
    EXPECT_EQ(context.speakers, (std::vector<AskContext::Speaker>{{"me", "Me", true}, {"ann", "Ann", false}}));
    ASSERT_EQ(context.meetings.size(), 2u);
    // The participants are just "Ignored": the label bound to nobody adds no name.
    EXPECT_EQ(context.meetings[0], (AskContext::Meeting{"m2", day(8), "Weekly sync 8 March", 600, {"Ignored"}, true}));
    EXPECT_EQ(context.meetings[1], (AskContext::Meeting{"m1", day(1), "Weekly sync 1 March", 600, {"Me", "Ann", "Speaker 3"}, false}));
    ASSERT_EQ(context.series.size(), 1u);
    // The two titles differ only in their dates. Without the date and in lower case both give
    // "weekly sync", and the seven days between them make the series weekly.
    EXPECT_EQ(context.series[0].id, "weekly sync");
    EXPECT_EQ(context.series[0].meetingIDs, (std::vector<std::string>{"m2", "m1"}));
    EXPECT_EQ(context.series[0].cadence, MeetingSeries::Cadence::weekly);
    EXPECT_EQ(context.today, day(10));
    EXPECT_EQ(context.calendar, calendar);

    // With a limit of 0 the test accepts no meeting or one. With a limit of 1 the one kept must be
    // the newest, m2.
    EXPECT_LE(store->askContext(day(10), calendar, 0, 40).get().meetings.size(), 1u);
    AskContext one = store->askContext(day(10), calendar, 1, 0).get();
    ASSERT_EQ(one.meetings.size(), 1u);
    EXPECT_EQ(one.meetings[0].id, "m2");
    EXPECT_TRUE(one.series.empty());
}

TEST_F(StoreAskTest, CallsFromManyThreadsAreServedOneAtATime)
{
    fill();
    AskRetrieval retrieval = store->semanticSearcher(engine);
    std::vector<std::future<AskResult>> results;
    // All sixteen are started before the first result is awaited, with searches that embed placed
    // between plain reads. Both kinds find two records, the two meetings or the two lines, so one
    // expected number serves for all.
    for (int i = 0; i < 16; ++i)
        results.push_back(i % 2 ? retrieval.semanticFetch(plan(AskIntent::utterances, {"budget"}), "q", true)
                                : retrieval.fetch(plan(AskIntent::meetings)));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(results[static_cast<std::size_t>(i)].get().recordCount(), 2) << i;
}
