/*
 * Checks how a meeting summary is stored as summary.json, how it is read back, and how a user's
 * edits are laid over it. Two builders supply the input: a richly filled summary, and a JSON
 * document with little more than the keys needed to decode. The tests write into a temporary
 * folder, compare the text or the decoded value, and lay SummaryEdits over summaries whose
 * identity does or does not match. Identity is the creation time and, where the overlay carries
 * one, a digest.
 */
#include "summaries/MeetingSummary.h"
#include "summaries/SummaryEdits.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace vellumo;
using vellumo::test::readText;
using vellumo::test::TempDir;
using vellumo::test::writeText;
using nlohmann::json;

namespace {

// Holds awkward values as well as plain ones: questions is set to an empty list, not left unset,
// and the second action has no owner. The one highlight, 1, points at the second topic, "Import".
// debugParams stays unset, so a test that needs it adds it.
MeetingSummary fullSummary()
{
    MeetingSummary s;
    s.model = "gemma4-12b-it-4bit-mlx";
    s.task = MeetingSummary::taskID;
    s.baseModel = "large-v3";
    s.source = MeetingSummary::Source::corrected;
    s.sourceSegments = 42;
    s.createdAt = "2026-03-05T14:07:33Z";
    s.title = "Ticket system move";
    s.summary = "We agreed to move.";
    s.topics = std::vector<std::string>{"Reply times", "Import"};
    s.questions = std::vector<std::string>{};
    s.decisions = std::vector<std::string>{"Move in May"};
    s.highlights = std::vector<std::int64_t>{1};
    s.actions = {{"Ask the vendor", "Priya"}, {"Book a room", std::nullopt}};
    s.groupID = "grp_work";
    s.groupTask = "meeting-group-v1";
    s.chunks = 3;
    s.failedChunks = 1;
    s.speakerNames = std::map<std::string, std::string>{{"them", "Priya"}, {"me", "Ana"}};
    return s;
}

// These keys are enough for decode to succeed; tests add or erase one to see what changes the
// verdict. Writing the decoded value must give back exactly this object.
json minimalDocument()
{
    return json{{"model", "m"},       {"task", "meeting-summary-v3"}, {"base_model", "b"}, {"source", "original"},
                {"source_segments", 3}, {"created_at", "2026-03-05T14:07:33Z"}, {"summary", "S"},
                {"actions", json::array()}};
}

} // namespace

TEST(MeetingSummaryDocument, WritesPrettySortedJsonAtomicallyAndReadsItBackEqual)
{
    TempDir folder;
    // The second round adds debug parameters with a chunk budget of 5, which is not the default,
    // so a reader that fell back on defaults would fail the comparison. It also overwrites the
    // file of the first round.
    for (MeetingSummary s : {fullSummary(), [] {
             MeetingSummary m = fullSummary();
             m.debugParams = SummaryParameters::defaults(LanguageModelKind::qwen3_5_4b);
             m.debugParams->chunkBudget = 5;
             return m;
         }()}) {
        s.write(folder.path());
        std::string text = readText(folder / "summary.json");
        // Compact JSON would have no line break before a key, so this text is found just in
        // indented output.
        EXPECT_NE(text.find("\n  \""), std::string::npos) << "pretty-printed";
        EXPECT_LT(text.find("\"actions\""), text.find("\"base_model\""));
        EXPECT_LT(text.find("\"me\""), text.find("\"them\"")) << "speaker_names keys sorted too";
        auto back = MeetingSummary::decode(text);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, s);
    }
    // Optional keys without a value are left out, never written as null.
    auto minimal = MeetingSummary::decode(minimalDocument().dump());
    ASSERT_TRUE(minimal);
    EXPECT_FALSE(minimal->title || minimal->topics || minimal->highlights);
    minimal->write(folder.path());
    json written = json::parse(readText(folder / "summary.json"));
    for (const char* key : {"title", "topics", "highlights", "group_id", "debug_params", "speaker_names"})
        EXPECT_FALSE(written.contains(key)) << key;
    // Comparing the whole object also catches an extra key that the list above does not name, such
    // as an empty "questions".
    EXPECT_EQ(written, minimalDocument());
}

TEST(MeetingSummaryDocument, DocumentsWithAWrongShapeAreRejectedWhole)
{
    // Starts from complete parameters so that the two cases below lack exactly one key: a missing
    // "group_source" is filled in, a missing "temperature" rejects the whole document.
    json params = SummaryParameters().toJson();
    struct Case {
        const char* name;
        std::function<void(json&)> change;
        bool readable;
    } cases[] = {
        {"unknown source", [](json& d) { d["source"] = "reviewed"; }, false},
        {"missing actions", [](json& d) { d.erase("actions"); }, false},
        {"chunks as text", [](json& d) { d["chunks"] = "3"; }, false},
        {"null optional", [](json& d) { d["title"] = nullptr; }, true},
        {"unknown key", [](json& d) { d["extra"] = 1; }, true},
        {"debug params without group source",
         [&](json& d) {
             json p = params;
             p.erase("group_source");
             d["debug_params"] = p;
         },
         true},
        {"debug params without temperature",
         [&](json& d) {
             json p = params;
             p.erase("temperature");
             d["debug_params"] = p;
         },
         false},
        {"owner not text", [](json& d) { d["actions"] = json::array({{{"text", "t"}, {"owner", 4}}}); }, false},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one change from leaking into the next.
        json document = minimalDocument();
        c.change(document);
        auto decoded = MeetingSummary::decode(document.dump());
        EXPECT_EQ(decoded.has_value(), c.readable) << c.name;
        if (decoded && document.contains("debug_params")) {
            // Reached just by the case without "group_source", since the one without "temperature"
            // does not decode. The absent key reads as summary.
            EXPECT_EQ(decoded->debugParams->groupSource, GroupMaterialSource::summary) << c.name;
        }
    }
}

TEST(MeetingSummaryDocument, ValidHighlightsKeepDistinctTopicIndicesUpToFive)
{
    MeetingSummary s = fullSummary();
    s.topics = std::vector<std::string>(8, "t");
    // Eight topics allow 0 to 7. The second 0, the 9 and the -1 are dropped without using up a
    // place, so 7, 0, 2, 1, 3 fill the five and the 4 is cut. The stored order is kept, not
    // sorted.
    s.highlights = std::vector<std::int64_t>{7, 0, 0, 9, -1, 2, 1, 3, 4};
    EXPECT_EQ(s.validHighlights(), (std::vector<std::int64_t>{7, 0, 2, 1, 3}));
    s.topics.reset();
    EXPECT_TRUE(s.validHighlights().empty());
}

TEST(MeetingSummaryDocument, OverlaysApplyOnlyToTheSummaryTheyWereMadeFor)
{
    const MeetingSummary s = fullSummary();
    SummaryEdits other;
    // One second later than the summary's createdAt, which is enough to make it another identity.
    other.editedFrom = "2026-03-05T14:07:34Z";
    other.summary = "changed";
    EXPECT_EQ(s.applyingEdits(other), s) << "another identity changes nothing and keeps speaker_names";

    SummaryEdits actionsOnly;
    actionsOnly.editedFrom = s.createdAt;
    actionsOnly.actions = std::vector<ActionItem>{{"Only this", std::nullopt}};
    MeetingSummary shown = s.applyingEdits(actionsOnly);
    EXPECT_EQ(shown.actions, *actionsOnly.actions);
    EXPECT_FALSE(shown.speakerNames);
    // Putting back the two fields that were meant to differ and comparing the whole shows that the
    // overlay touched nothing else. The speaker names go even though this overlay changes just the
    // actions.
    shown.actions = s.actions;
    shown.speakerNames = s.speakerNames;
    EXPECT_EQ(shown, s);

    SummaryEdits topics;
    topics.editedFrom = s.createdAt;
    topics.topics = std::vector<std::string>{"A"};
    EXPECT_FALSE(s.applyingEdits(topics).highlights) << "topics without highlights clear them";
    SummaryEdits highlightsOnly;
    highlightsOnly.editedFrom = s.createdAt;
    highlightsOnly.highlights = std::vector<std::int64_t>{0};
    // Highlights are positions in a topic list, so an overlay that brings highlights without
    // topics has them ignored.
    EXPECT_EQ(s.applyingEdits(highlightsOnly).highlights, s.highlights);
}

// Two summaries written within one second share "created_at"; edits made for the first
// must not land on the second.
TEST(MeetingSummaryDocument, EditsMadeForOneSummaryDoNotApplyToASecondWrittenInTheSameSecond)
{
    TempDir folder;
    MeetingSummary first = fullSummary();
    first.write(folder.path());
    // modify is given the summary being edited and records its digest in the overlay next to the
    // creation time.
    SummaryEdits::modify(folder.path(), first, [](SummaryEdits& e) { e.summary = "My own words"; });

    // Copying keeps createdAt the same, so the digest alone can tell the two apart.
    MeetingSummary second = first;
    second.summary = "A different run said something else.";
    second.write(folder.path());

    auto overlay = SummaryEdits::read(folder.path());
    ASSERT_EQ(overlay.kind, SummaryEdits::ReadOutcome::Kind::file);
    EXPECT_EQ(first.applyingEdits(overlay.edits).summary, "My own words");
    EXPECT_EQ(second.applyingEdits(overlay.edits).summary, second.summary);

    // An overlay written before the digest existed still matches by "created_at".
    SummaryEdits older = overlay.edits;
    older.editedFromDigest.reset();
    EXPECT_EQ(second.applyingEdits(older).summary, "My own words");
}

TEST(MeetingSummaryDocument, AFailedWriteLeavesThePreviousFile)
{
    TempDir folder;
    MeetingSummary s = fullSummary();
    s.write(folder.path());
    std::string before = readText(folder / "summary.json");
    test::FaultyFileSystem faulty;
    faulty.failOperation("writeFileAtomically");
    // Stays in force to the end of the test. faulty is declared before it and is therefore
    // destroyed after it.
    FileSystem::Override use(faulty);
    MeetingSummary changed = s;
    changed.summary = "other";
    // The failure must reach the caller as an exception, with the old text still there in full.
    EXPECT_THROW(changed.write(folder.path()), std::system_error);
    EXPECT_EQ(readText(folder / "summary.json"), before);
}
