/*
 * Checks how an answer prompt is written from a result, how the model's reply is trimmed and cut,
 * and how records and history are sized to fit a context. The prompt tests go through
 * userPrompt(), which renders one Input and returns the user part: earlier turns first, then
 * notes, records and the question. Expected prompts are compared as whole strings, so spacing and
 * blank lines count. The budget tests put limits exactly on the computed cost, so a change of one
 * character in a cost rule shows up.
 */
#include "AskTestSupport.h"

#include "asking/AskAnswerTask.h"
#include "asking/AskBudget.h"
#include "asking/AskReplyError.h"

#include <gtest/gtest.h>

using namespace vellumo;
using namespace vellumo::test;

namespace {

// Fills an Input as if the search had matched on the topic and had not been widened, unless the
// caller says otherwise. History and speaker IDs stay at their defaults, so a test that needs them
// sets them afterwards.
AskAnswerTask::Input inputFor(AskResult result, bool matchedOnTopic = true, AskWidening widened = AskWidening::none)
{
    AskAnswerTask::Input input;
    input.question = "What happened?";
    input.result = std::move(result);
    input.selfSpeaker = selfSpeaker();
    input.provenance.matchedOnTopic = matchedOnTopic;
    input.provenance.widened = widened;
    return input;
}

std::string userPrompt(const AskAnswerTask::Input& input)
{
    return AskAnswerTask().prompt(input).user;
}

TEST(AskAnswerTask, WritesEachKindOfRecord)
{
    // Created first, so that it is in place when dates such as "Mon 3 Mar" are written.
    PinnedLocale pinned;
    // Two edges in one record: 3599 seconds is written as 59 min because durations round down, and
    // the lower-case "dana" is still recognised as the user.
    MeetingBrief grouped = brief("m1", "Review", utc(2025, 3, 3, 9), 3599, {"dana", "Ann"});
    grouped.group = "Clients";
    SummaryRecord summary;
    summary.text = "We agreed the plan.";
    summary.decisions = {"Ship it", "Hire"};
    summary.topics = {"Plan"};
    summary.questions = {"When?"};
    summary.actions = {{"Write notes", std::string("Dana")}, {"Call", std::nullopt}};
    SummaryRecord bare;
    bare.text = "Short.";

    AskStats stats;
    stats.meetings = 3;
    // 7259 seconds is 120 whole minutes with 59 seconds dropped; Dana's 59 seconds below come out
    // as 0 minutes for the same reason.
    stats.totalSeconds = 7259;
    stats.range = DateRange{utc(2025, 3, 3, 9), utc(2025, 3, 11, 10)};
    stats.people = {{"spkr_a", "Ann", 2, 3600}, {"spkr_me", "Dana", 1, 59}};

    struct Case {
        std::string name;
        AskResult result;
        std::vector<std::string> speakerIDs;
        std::string records;
    };
    const std::string dash = " \u2014 ";
    // The two utterances show both time forms: 65000 ms is 1:05, and 3723000 ms is 1:02:03 once
    // there is a full hour. Both speakers are called Dana, but only the one with the user's ID is
    // marked "(you)". Statistics put the name of the person asked about in their headings for
    // spkr_me, and keep plain headings for spkr_a, where the people list is empty.
    const Case cases[] = {
        {"meetings", AskResult::Meetings{{grouped, brief("m2", std::nullopt, utc(2025, 3, 4, 9), 59)}, 7}, {},
         "Meetings:\n  Review" + dash + "Mon 3 Mar" + dash + "59 min" + dash + "dana (you), Ann" + dash + "Clients\n  Untitled" + dash +
             "Tue 4 Mar" + dash + "0 min" + dash + "nobody identified"},
        {"digest", AskResult::Digest{{{brief("m1", "Review"), summary}, {brief("m2", "Plain"), bare}, {brief("m3", "Later"), std::nullopt}}, 3}, {},
         "Review" + dash + "Tue 4 Mar" + dash + "30 min" + dash + "nobody identified\n  We agreed the plan.\n  Decided: Ship it; Hire\n"
         "  Topics: Plan\n  Agreed: Write notes (Dana (you)); Call\n  Left open: When?\n\n"
         "Plain" + dash + "Tue 4 Mar" + dash + "30 min" + dash + "nobody identified\n  Short.\n\n"
         "Later" + dash + "Tue 4 Mar" + dash + "30 min" + dash + "nobody identified\n  (this meeting has not been summarised yet)\n"},
        {"utterances", AskResult::Utterances{{spoken("m1", 65000, "Hello.", "spkr_me", "Dana"), spoken("m1", 3723000, "Hi.", "spkr_x", "Dana")}, 2}, {},
         "Lines from the transcripts:\n  [Review 1:05] Dana (you): Hello.\n  [Review 1:02:03] Dana: Hi."},
        {"actions", AskResult::Actions{{{0, "Send deck", std::string("Ann"), brief("m1", std::nullopt)}}, 1}, {},
         "Agreed actions:\n  Send deck (Ann)" + dash + "untitled"},
        {"statistics for the user", AskResult::Stats{stats}, {"spkr_me"},
         "Meetings Dana (you) was in: 3\nTotal time for Dana (you): 120 minutes\nFrom Mon 3 Mar to Tue 11 Mar\n"
         "  Ann: 2 meetings, 60 minutes\n  Dana (you): 1 meetings, 0 minutes"},
        {"statistics for someone else", AskResult::Stats{AskStats{1, 60, std::nullopt, {}}}, {"spkr_a"},
         "Meetings: 1\nTotal time: 1 minutes"},
        {"transcript", AskResult::Transcript{brief("m1", "Review"), bare, {spoken("m1", 0, "Start.")}, 1}, {},
         "Review" + dash + "Tue 4 Mar" + dash + "30 min" + dash + "nobody identified\n  (summary) Short.\nLines from the transcript:\n"
         "  [Review 0:00] them-1: Start."},
        {"nothing", AskResult::Utterances{{}, 0}, {}, "Nothing matched."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AskAnswerTask::Input input = inputFor(c.result);
        input.speakerIDs = c.speakerIDs;
        // With no history, notes or earlier records, the prompt is just the records, a blank line
        // and the question, even when nothing matched.
        EXPECT_EQ(userPrompt(input), c.records + "\n\nQuestion: What happened?");
    }
}

TEST(AskAnswerTask, MarksWhatEarlierTurnsShowedAndStacksTheNotesAboveTheRecords)
{
    PinnedLocale pinned;
    // Unmatched and widened at once, so that both notes appear and their order can be checked.
    AskAnswerTask::Input input = inputFor(AskResult::Utterances{{spoken("m1", 1000, "A."), spoken("m1", 2000, "B.")}, 2}, false, AskWidening::recent);
    // The last number of each turn gives the "(showed ...)" line, including its singular form,
    // while the keys decide the marks on the records. The key for m1 at 1000 ms marks line A as
    // already shown; line B starts at 2000 ms, has no key in the history and is new.
    input.history = {{"first?", "One.", AskIntent::utterances, {AskRecordKey::forUtterance("m1", 1000)}, 1},
                     {"second?", "None.", AskIntent::meetings, {}, 0},
                     {"third?", "Two.", AskIntent::meetings, {AskRecordKey::forMeeting("m1"), AskRecordKey::forMeeting("m2")}, 2}};
    const std::string expected =
        "Earlier in this conversation:\n"
        "  asked: first?\n  answered: One.\n  (showed 1 record)\n"
        "  asked: second?\n  answered: None.\n  (showed nothing)\n"
        "  asked: third?\n  answered: Two.\n  (showed 2 records)\n"
        "\n"
        "These records were not matched against a topic \u2014 they are simply what the other filters left in scope.\n"
        "\n" + *AskAnswerTask::widenedNote(AskWidening::recent) + "\n"
        "\n"
        "Lines from the transcripts:\n"
        "  [Review 0:01] them-1: A.  (already shown)\n"
        "  [Review 0:02] them-1: B.  (new)\n"
        "\n"
        "Question: What happened?";
    EXPECT_EQ(userPrompt(input), expected);
    EXPECT_NE(AskAnswerTask::widenedNote(AskWidening::recent)->find("falling back to the meetings in the period"), std::string::npos);
    // A replanned search gets no note, because its records come from a plan of their own and not
    // from a loosened filter.
    EXPECT_FALSE(AskAnswerTask::widenedNote(AskWidening::replanned));

    // Earlier turns that showed nothing still mark every record new; statistics are never marked.
    input.history = {{"q", "a", AskIntent::meetings, {}, 0}};
    EXPECT_NE(userPrompt(input).find("B.  (new)"), std::string::npos);
    input.result = AskResult::Stats{AskStats{1, 60, std::nullopt, {}}};
    EXPECT_EQ(userPrompt(input).find("(new)"), std::string::npos);

    // An empty system prompt leaves the system part out altogether.
    AskAnswerTask silent{""};
    EXPECT_FALSE(silent.prompt(input).system);
}

TEST(AskAnswerTask, PersonLabelDecidesTheUserByIdWhenThereIsOne)
{
    // Without an ID the name is compared with case and surrounding spaces ignored, yet it is
    // printed as given, which is why " DANA " keeps both spaces. With an ID the name no longer
    // matters: another ID makes "Dana" a stranger, and the user's ID makes "Ann" the user. With no
    // known user nobody is marked.
    const auto self = selfSpeaker();
    EXPECT_EQ(AskAnswerTask::personLabel(" DANA ", std::nullopt, self), " DANA  (you)");
    EXPECT_EQ(AskAnswerTask::personLabel("Dana", std::string("spkr_other"), self), "Dana");
    EXPECT_EQ(AskAnswerTask::personLabel("Ann", std::string("spkr_me"), self), "Ann (you)");
    EXPECT_EQ(AskAnswerTask::personLabel("Dana", std::nullopt, std::nullopt), "Dana");
}

TEST(AskAnswerTask, LimitsAndCutsTheAnswer)
{
    // The two loosened searches get 240 characters more than the plain limit: 240 becomes 480 for
    // meetings and 1200 becomes 1440 for a transcript. Replanning adds nothing.
    EXPECT_EQ(AskAnswerTask::characterLimit(AskResult::Meetings{}, AskWidening::none), 240);
    EXPECT_EQ(AskAnswerTask::characterLimit(AskResult::Meetings{}, AskWidening::droppedText), 480);
    EXPECT_EQ(AskAnswerTask::characterLimit(AskResult::Transcript{}, AskWidening::replanned), 1200);
    EXPECT_EQ(AskAnswerTask::characterLimit(AskResult::Transcript{}, AskWidening::wholeMeeting), 1440);
    EXPECT_EQ(AskAnswerTask::characterLimit(AskResult::Utterances{}, AskWidening::none), 600);
    EXPECT_EQ(AskAnswerTask::characterLimit(AskResult::Actions{}, AskWidening::none), 300);
    EXPECT_EQ(AskAnswerTask::characterLimit(AskResult::Stats{}, AskWidening::none), 240);

    // A meetings answer may be 240 characters; "é" written as e and a combining accent is one character.
    const std::string sentence = "Cafe\xCC\x81 met thrice. ";                      // 17 characters
    std::string exact;
    for (int i = 0; i < 14; ++i)
        exact += sentence;                                                           // 238 characters
    exact += "Ok";                                                                  // 240
    const AskAnswerTask task;
    const AskAnswerTask::Input meetings = inputFor(AskResult::Meetings{{brief("m1", "x")}, 1});
    // Outer whitespace is removed before the length is judged, so exactly 240 characters pass
    // untouched.
    EXPECT_EQ(task.parse("\n " + exact + " \n", meetings), exact);
    // One character over the limit, so the text falls back to its last complete sentence. That
    // removes " Ok!", which is the three bytes " Ok" off the end of the exact text.
    EXPECT_EQ(task.parse(exact + "!", meetings), exact.substr(0, exact.size() - 3));
    // No sentence ends within the limit, so there is nothing to cut back to and the reply is
    // rejected.
    EXPECT_THROW(task.parse(std::string(241, 'a'), meetings), AskReplyError);
    try {
        task.parse(" \n\t ", meetings);
        ADD_FAILURE();
    } catch (const AskReplyError& e) {
        EXPECT_EQ(e.kind(), AskReplyError::Kind::emptySentence);
    }
    try {
        // The short second sentence does not help: a cut keeps the start of the text, and the
        // first sentence alone is over 240.
        task.parse(std::string(300, 'a') + ". Short.", meetings);
        ADD_FAILURE();
    } catch (const AskReplyError& e) {
        EXPECT_EQ(e.kind(), AskReplyError::Kind::sentenceTooLong);
    }

    // "One. Two." is exactly 9 characters, so a sentence ending on the limit is kept. The next
    // case shows that the line breaks after the kept sentence are dropped.
    EXPECT_EQ(truncatedAtSentence("One. Two. Three.", 9), "One. Two.");
    EXPECT_EQ(truncatedAtSentence("One.\n\nTwo three four.", 6), "One.");
    EXPECT_FALSE(truncatedAtSentence("Far too long a sentence.", 5));
}

TEST(AskBudget, SizesTheContextAndFitsRecords)
{
    // The values follow (context - reply - 1000) * 3, held between 0 and 120000. For 8192 and 4096
    // that is 3096 * 3 = 9288, and 5096 leaves exactly nothing. History may take a quarter: 9288 /
    // 4 = 2322.
    EXPECT_EQ(AskBudget::characterBudget(262144, 4096), 120000);
    EXPECT_EQ(AskBudget::characterBudget(8192, 4096), 9288);
    EXPECT_EQ(AskBudget::historyBudget(9288), 2322);
    EXPECT_EQ(AskBudget::characterBudget(5096, 4096), 0);
    EXPECT_EQ(AskBudget::characterBudget(100, 4096), 0);

    // 5,048 goes in; the second would make 5,106 and ends the walk, though the third alone fits.
    AskResult lines = AskResult::Utterances{{spoken("m", 1, std::string(5000, 'a')), spoken("m", 2, std::string(10, 'b')),
                                             spoken("m", 3, std::string(10, 'c'))},
                                            90};
    AskResult fitted = AskBudget::fitted(lines, 5100);
    ASSERT_EQ(fitted.recordCount(), 1);
    // Fitting drops records but leaves the total alone, so the number that matched is still known.
    EXPECT_EQ(fitted.total(), 90);
    // The first record is kept even when it costs more than the budget; only an empty result fits
    // to nothing.
    EXPECT_EQ(AskBudget::fitted(lines, 0).recordCount(), 1);
    EXPECT_EQ(AskBudget::fitted(AskResult::Meetings{{}, 0}, 0).recordCount(), 0);

    // Title (or 8) + names + 40 per meeting.
    AskResult meetings = AskResult::Meetings{{brief("a", "Abc", {}, 1, {"Al", "Bo"}), brief("b", std::nullopt)}, 2};
    // The first meeting costs 3 + 2 + 2 + 40 = 47 and the untitled one 8 + 40 = 48, so 95 is the
    // smallest budget that holds both.
    EXPECT_EQ(AskBudget::fitted(meetings, 47).recordCount(), 1);
    EXPECT_EQ(AskBudget::fitted(meetings, 95).recordCount(), 2);
    // Summary text, topics, questions and action texts + 120; decisions are not counted.
    SummaryRecord summary;
    summary.text = "12345";
    summary.topics = {"ab", "c"};
    summary.questions = {"d"};
    summary.decisions = {"not counted"};
    summary.actions = {{"ef", std::string("owner not counted")}};
    AskResult digests = AskResult::Digest{{{brief("a", "x"), summary}, {brief("b", "y"), std::nullopt}}, 2};
    // The summary costs 5 + 3 + 1 + 2 + 120 = 131. The digest without one adds a flat 80, which
    // gives 211.
    EXPECT_EQ(AskBudget::fitted(digests, 131).recordCount(), 1);
    EXPECT_EQ(AskBudget::fitted(digests, 211).recordCount(), 2);
    AskResult actions = AskResult::Actions{{{0, "abc", std::string("de"), brief("a", "x")}, {1, "f", std::nullopt, brief("a", "x")}}, 2};
    // An action costs its text and owner plus 40: 3 + 2 + 40 = 45, then 1 + 40 = 41 for the one
    // without an owner, 86 together.
    EXPECT_EQ(AskBudget::fitted(actions, 45).recordCount(), 1);
    EXPECT_EQ(AskBudget::fitted(actions, 86).recordCount(), 2);

    AskResult five = AskResult::Digest{{{brief("a", "x"), summary}, {brief("b", "y"), std::nullopt}, {brief("c", "z"), summary},
                                        {brief("d", "w"), std::nullopt}, {brief("e", "v"), summary}},
                                       5};
    // Counts digests without a summary, here the second and fourth. A transcript without one
    // counts as 1, and a meetings list as 0.
    EXPECT_EQ(AskBudget::unsummarisedCount(five), 2);
    EXPECT_EQ(AskBudget::unsummarisedCount(AskResult::Meetings{{brief("a", "x")}, 1}), 0);
    EXPECT_EQ(AskBudget::unsummarisedCount(AskResult::Transcript{brief("a", "x"), std::nullopt, {}, 0}), 1);

    std::vector<AskAnswerHistory> history{{"old?", std::string(100, 'o'), AskIntent::meetings, {}, 0},
                                          {"new?", "n", AskIntent::meetings, {}, 1}};
    std::vector<AskAnswerHistory> newest{history.back()};
    // A budget of exactly the full length keeps everything. One that fits only the newest turn
    // drops the older one, and one too small for even that leaves an empty history.
    EXPECT_EQ(AskAnswerTask::trimHistory(history, AskAnswerTask::historyLength(history)), history);
    EXPECT_EQ(AskAnswerTask::trimHistory(history, AskAnswerTask::historyLength(newest)), newest);
    EXPECT_TRUE(AskAnswerTask::trimHistory(history, 5).empty());
    EXPECT_EQ(AskAnswerTask::historyLength({}), 0);
}

} // namespace
