/*
 * Pins the exact prompts sent for each language-model job and the way its replies are read back.
 * Four jobs are covered: notes on a chunk, the meeting summary (from a transcript or from folded
 * notes), choosing a group for a meeting, and correcting transcript segments window by window.
 * Prompts are compared as complete strings, so a changed line break or heading fails here. The
 * correction tests belong together: the windowing decides which segment numbers a reply must
 * contain, and the parser holds the reply to precisely those numbers.
 */
#include "summarising/ChunkNotesTask.h"
#include "summarising/CorrectionWindowing.h"
#include "summarising/MeetingGroupTask.h"
#include "summarising/MeetingSummaryTask.h"
#include "summarising/SummaryReply.h"
#include "summarising/TranscriptCorrection.h"

#include "language/SummaryReplyError.h"
#include "summaries/SummaryPrompts.h"

#include <gtest/gtest.h>

using namespace vellumo;
using Texts = std::vector<std::string>;

namespace {

// Gives the error as text, or "parsed" when nothing was thrown, so a reply accepted by mistake
// shows up as a mismatch.
std::string parseFailure(const std::string& reply)
{
    try {
        MeetingSummaryTask::parse(reply);
    } catch (const SummaryReplyError& error) {
        return SummaryReply::errorText(error);
    }
    return "parsed";
}

// Speakers alternate, "me" on even indices and "them" on odd ones; the expected prompts below
// depend on it.
std::vector<Transcript::Segment> segments(int count)
{
    std::vector<Transcript::Segment> result;
    for (int i = 0; i < count; ++i)
        result.push_back({i % 2 ? "them" : "me", i * 1000, i * 1000 + 900, "line " + std::to_string(i), {}, {}});
    return result;
}

} // namespace

TEST(SummaryTasks, PromptsAreBuiltLineByLine)
{
    // The indices 4 and 5 do not appear in the prompt, which shows only speaker and text.
    std::vector<IndexedSegment> chunk{{4, "Ana", "Hello"}, {5, "them", "Hi there"}};
    Prompt notes = ChunkNotesTask{}.prompt(chunk);
    EXPECT_EQ(notes.system, SummaryPrompts::chunkNotes());
    EXPECT_EQ(notes.user, "Part of a meeting transcript:\nAna: Hello\nthem: Hi there");
    EXPECT_FALSE(ChunkNotesTask{""}.prompt(chunk).system) << "an empty system prompt sends only the user part";

    Prompt whole = MeetingSummaryTask{"sys"}.prompt(SummaryMaterial::transcript(chunk));
    EXPECT_EQ(whole.user, "Meeting transcript:\nAna: Hello\nthem: Hi there");

    // The braces fill notes, questions and actions in that order, which is also the order the fold
    // prompt lists them in.
    ChunkNotes first{{}, {}, {{"Send the deck", std::nullopt}}};
    ChunkNotes second{{"Budget agreed"}, {"Who pays?"}, {{"Book room", "Priya"}}};
    // A part without notes keeps its heading and its number. Dropping failed chunks is therefore
    // up to whoever gathers the notes, not to the prompt.
    Prompt folded = MeetingSummaryTask{}.prompt(SummaryMaterial::notes({first, second, ChunkNotes{}}));
    EXPECT_EQ(folded.user,
              "Notes taken from consecutive parts of a single meeting. Fold them into one summary.\n"
              "\nPart 1:\n- action: Send the deck\n"
              "\nPart 2:\n- Budget agreed\n- question: Who pays?\n- action (Priya): Book room\n"
              "\nPart 3:");
    // The model kind selects the prompt: the short one for qwen3_5_4b and the long one for
    // gemma4_12b.
    EXPECT_EQ(MeetingSummaryTask::systemPromptForKind(LanguageModelKind::qwen3_5_4b), SummaryPrompts::shortSummary());
    EXPECT_EQ(MeetingSummaryTask::systemPromptForKind(LanguageModelKind::gemma4_12b), SummaryPrompts::longSummary());
    EXPECT_TRUE(SummaryPrompts::chunkNotes().starts_with("You are reading one part of a longer meeting transcript."));
    EXPECT_TRUE(SummaryPrompts::longSummary().starts_with("You summarise meetings."));
    EXPECT_TRUE(SummaryPrompts::shortSummary().starts_with("You summarise meetings."));
}

TEST(SummaryTasks, RepliesBecomeDraftsAndNotes)
{
    // The object is found even with prose on both sides of it. Highlights 1 and 3 become indices 0
    // and 2, and the generic owner "them" is removed.
    SummaryDraft draft = MeetingSummaryTask::parse(R"(Sure! {"title": " Budget ", "summary": "We met.",
        "topics": ["A", "B", "C"], "highlights": [1, 3], "actions": [{"text": "Do it", "owner": "them"}]} Done.)");
    EXPECT_EQ(draft.title, "Budget");
    EXPECT_EQ(draft.topics, (Texts{"A", "B", "C"}));
    EXPECT_EQ(draft.highlights, (std::vector<std::int64_t>{0, 2}));
    EXPECT_EQ(draft.actions, (std::vector<ActionItem>{{"Do it", std::nullopt}}));

    // Dropping the blank second topic shifts the rest: highlight 3 meant "B", but the third topic
    // is now "C". The parser clears the highlights altogether, even number 1, which would still be
    // right.
    SummaryDraft blankTopic = MeetingSummaryTask::parse(
        R"({"summary": "s", "topics": ["A", " ", "B", "C", "D"], "highlights": [1, 2, 3]})");
    EXPECT_EQ(blankTopic.topics.size(), 4u);
    EXPECT_TRUE(blankTopic.highlights.empty()) << "numbers no longer point at the right topics";

    // Only the summary is required; absent lists come back empty.
    SummaryDraft bare = MeetingSummaryTask::parse(R"({"summary": "Only prose."})");
    EXPECT_TRUE(bare.topics.empty() && bare.questions.empty() && bare.decisions.empty() && bare.actions.empty());
    EXPECT_EQ(parseFailure(R"({"title": "t", "topics": [], "actions": []})"), "missingString(\"summary\")");
    // A blank summary is treated like a missing one.
    EXPECT_EQ(parseFailure(R"({"summary": "   "})"), "missingString(\"summary\")");
    EXPECT_EQ(parseFailure("no json here"), "noJSONObject");

    // The notes key must be present, though its list may be empty.
    EXPECT_THROW(ChunkNotesTask::parse(R"({"questions": []})"), SummaryReplyError);
    // Blank notes are kept as empty strings, while blank questions are dropped.
    ChunkNotes notes = ChunkNotesTask::parse(R"({"notes": ["a", " "], "questions": ["q", ""]})");
    EXPECT_EQ(notes.notes, (Texts{"a", ""}));
    EXPECT_EQ(notes.questions, (Texts{"q"}));
    EXPECT_EQ(ChunkNotesTask::parse(R"({"notes": []})"), ChunkNotes{});
}

TEST(MeetingGroupTask, PromptsShowTheChosenMaterialAndTheGroups)
{
    // The length pins the wording, so an edit to the prompt has to update this number too.
    EXPECT_EQ(MeetingGroupTask::defaultSystemPrompt().size(), 407u);
    EXPECT_TRUE(MeetingGroupTask::defaultSystemPrompt().ends_with("and do not explain your choice."));
    std::vector<MeetingGroup> groups{{"grp_a", "Clients", 0, "", ""}, {"grp_b", "Hiring", 1, "", ""}};
    MeetingGroupMaterial material{"Kick-off", "We started.", {"Scope", "Dates"}, {{0, "Ana", "Hi"}},
                                  GroupMaterialSource::summary, groups};
    MeetingGroupTask task;
    EXPECT_EQ(task.prompt(material).user,
              "Meeting:\nTitle: Kick-off\nSummary: We started.\n- Scope\n- Dates\n\nGroups:\n- Clients\n- Hiring");
    material.source = GroupMaterialSource::transcript;
    EXPECT_EQ(task.prompt(material).user, "Meeting transcript:\nAna: Hi\n\nGroups:\n- Clients\n- Hiring");
    material.source = GroupMaterialSource::combined;
    // An empty title still prints its line, whereas an absent one, as in the lambda below, leaves
    // the line out.
    material.title = "";
    EXPECT_EQ(task.prompt(material).user, "Meeting:\nTitle: \nSummary: We started.\n- Scope\n- Dates\n\n"
                                          "Meeting transcript:\nAna: Hi\n\nGroups:\n- Clients\n- Hiring");
    std::string combinedWithoutLines = [&] {
        // Works on a copy, so the material outside keeps its values. Without segments the
        // transcript section disappears with its heading, but "Groups:" stays even when there are
        // none.
        MeetingGroupMaterial m = material;
        m.segments.clear();
        m.title = std::nullopt;
        m.topics.clear();
        m.groups.clear();
        return task.prompt(m).user;
    }();
    EXPECT_EQ(combinedWithoutLines, "Meeting:\nSummary: We started.\n\nGroups:");
}

TEST(MeetingGroupTask, RepliesNameAnExistingGroupOrNone)
{
    // The names overlap on purpose. "Clients" and "CLIENTS" are equal once case is ignored, so the
    // first in the list wins, even for a reply spelled exactly like the second.
    std::vector<MeetingGroup> groups{{"grp_1", "Clients", 0, "", ""}, {"grp_2", "CLIENTS", 1, "", ""},
                                     {"grp_3", " Padded", 2, "", ""}, {"grp_4", "Café", 3, "", ""}};
    MeetingGroupMaterial material{std::nullopt, "s", {}, {}, GroupMaterialSource::summary, groups};
    // The reply's name is trimmed but the group's is not, so "Padded" cannot reach " Padded". Case
    // is folded beyond ASCII, which lets "CAFÉ" match, yet the accent still counts. An unknown
    // name, or a value that is not a string, means no group; only a reply without JSON throws.
    struct Case {
        const char* reply;
        std::optional<std::string> expected;
    } cases[] = {
        {R"({"group": "clients"})", "grp_1"},
        {R"(Here: {"group": "  CLIENTS \n"} thanks)", "grp_1"},
        {R"({"group": null})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"group": ""})", std::nullopt},
        {R"({"group": 3})", std::nullopt},
        {R"({"group": "Cafe"})", std::nullopt},
        {R"({"group": "CAFÉ"})", "grp_4"},
        {R"({"group": "Padded"})", std::nullopt},
        {R"({"group": "Cli ents"})", std::nullopt},
        {R"({"group": "Invented"})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MeetingGroupTask{}.parse(c.reply, material), c.expected) << c.reply;
    EXPECT_THROW(MeetingGroupTask{}.parse("no braces", material), SummaryReplyError);
}

TEST(CorrectionWindowing, WindowsCoverEverySegmentOnceWithContextBefore)
{
    // Reduces each window to its context indices and target indices, so that windows can be
    // compared as plain numbers.
    auto shape = [](const std::vector<CorrectionWindow>& windows) {
        std::vector<std::pair<std::vector<std::int64_t>, std::vector<std::int64_t>>> result;
        for (const auto& w : windows) {
            std::vector<std::int64_t> context, target;
            for (const auto& s : w.context) context.push_back(s.index);
            for (const auto& s : w.target) target.push_back(s.index);
            result.emplace_back(context, target);
        }
        return result;
    };
    // Both ends are included.
    auto range = [](std::int64_t from, std::int64_t to) {
        std::vector<std::int64_t> r;
        for (auto i = from; i <= to; ++i) r.push_back(i);
        return r;
    };
    // With 12 targets and 3 lines of context, 25 segments give targets 0-11, 12-23 and 24. Context
    // repeats the end of the previous window, such as 9-11 before 12, and is empty for the first.
    auto w25 = shape(CorrectionWindowing::windows(segments(25), 12, 3));
    ASSERT_EQ(w25.size(), 3u);
    EXPECT_EQ(w25[0], std::make_pair(std::vector<std::int64_t>{}, range(0, 11)));
    EXPECT_EQ(w25[1], std::make_pair(range(9, 11), range(12, 23)));
    EXPECT_EQ(w25[2], std::make_pair(range(21, 23), range(24, 24)));
    EXPECT_EQ(shape(CorrectionWindowing::windows(segments(12), 12, 3)).size(), 1u);
    auto w13 = shape(CorrectionWindowing::windows(segments(13), 12, 3));
    EXPECT_EQ(w13[1], std::make_pair(range(9, 11), range(12, 12)));
    // A size of 0 acts as 1 and a context of -1 as 0, so the windowing still moves forward.
    EXPECT_EQ(shape(CorrectionWindowing::windows(segments(3), 0, -1)).size(), 3u);
    EXPECT_TRUE(CorrectionWindowing::windows(segments(3), 0, -1)[1].context.empty());
    // Three lines of context before index 2 would begin at -1, so the context is cut to 0-1.
    EXPECT_EQ(shape(CorrectionWindowing::windows(segments(5), 2, 3))[1], std::make_pair(range(0, 1), range(2, 3)));
    EXPECT_TRUE(CorrectionWindowing::windows({}, 12, 3).empty());
}

TEST(TranscriptCorrection, PromptsNumberTargetsAndRepliesMustAnswerExactlyThem)
{
    auto windows = CorrectionWindowing::windows(segments(25), 12, 3);
    TranscriptCorrection task;
    EXPECT_TRUE(task.prompt(windows[0]).user.starts_with("Correct these segments:\n0: line 0\n"));
    // Context lines carry the speaker and no number, while target lines carry their transcript
    // index and no speaker.
    EXPECT_EQ(task.prompt(windows[2]).user,
              "Earlier context (do not return these):\nthem: line 21\nme: line 22\nthem: line 23\n\n"
              "Correct these segments:\n24: line 24");
    EXPECT_EQ(task.prompt(windows[0]).system->size(), 440u);

    std::string all;
    // Builds a complete answer for window 1, with keys "12" to "23".
    for (int i = 12; i <= 23; ++i) all += (all.empty() ? "" : ", ") + ("\"" + std::to_string(i) + "\": \"t\"");
    auto parsed = task.parse("```json\n{" + all + "}\n```", windows[1]);
    EXPECT_EQ(parsed.size(), 12u);

    using Kind = TranscriptCorrection::CorrectionError::Kind;
    // Returns the complete error, not just its kind, so a test can also read the expected and
    // received indices. A reply that parses is recorded as a failure.
    auto kindOf = [&](const std::string& reply, std::size_t window) {
        try {
            task.parse(reply, windows[window]);
        } catch (const TranscriptCorrection::CorrectionError& error) {
            return error;
        }
        ADD_FAILURE() << reply;
        return TranscriptCorrection::CorrectionError::noJSONObject();
    };
    std::string without17 = "{" + all + "}";
    // The separator goes with the entry, which keeps the JSON valid and leaves a missing index as
    // the only defect.
    without17.replace(without17.find("\"17\": \"t\", "), std::string("\"17\": \"t\", ").size(), "");
    auto mismatch = kindOf(without17, 1);
    EXPECT_EQ(mismatch.kind, Kind::indexMismatch);
    EXPECT_EQ(mismatch.expected.size(), 12u);
    EXPECT_EQ(mismatch.received.size(), 11u);
    // An empty object is valid JSON, so this fails on the indices: 24 was expected and nothing was
    // received.
    EXPECT_EQ(kindOf("{}", 2).received, std::vector<std::int64_t>{});
    // A key must be a number to its last character, so a trailing space is refused, while the
    // leading plus sign tested below is accepted.
    EXPECT_EQ(kindOf(R"({"24 ": "x"})", 2).kind, Kind::nonNumericKey);
    EXPECT_EQ(kindOf(R"({"twenty-four": "x"})", 2).kind, Kind::nonNumericKey);
    EXPECT_EQ(kindOf(R"({"24": 7})", 2).kind, Kind::nonStringValue);
    // Both braces are present, but the closing one comes first, so they enclose no object.
    EXPECT_EQ(kindOf("} then {", 2).kind, Kind::noJSONObject);
    EXPECT_EQ(task.parse(R"({"+24": "x"})", windows[2]).at(24), "x");
}
