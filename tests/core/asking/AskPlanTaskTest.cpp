/*
 * Pins down both ends of turning a question into a plan: the text sent to the model and the
 * reading of its reply. Rendered contexts and prompts are compared with exact strings, named
 * periods with exact date ranges, and a table of replies runs through parse(), which must give a
 * plan or throw a certain error. sampleContext() supplies the day, people, meetings and series
 * behind the full strings and the ids, so a change there shifts expectations here. Times are
 * written in UTC, and AskCalendar brings in the zone and the first day of the week.
 */
#include "AskTestSupport.h"

#include "asking/AskPeriod.h"
#include "asking/AskPlanTask.h"
#include "asking/AskReplyError.h"
#include "asking/AskAnswerTask.h"
#include "language/SummaryReplyError.h"
#include "library/Calendar.h"
#include "search/ChunkEmbedding.h"

#include <gtest/gtest.h>

#include <variant>

using namespace vellumo;
using namespace vellumo::test;

namespace {

TEST(AskPlanTask, SystemPromptsHaveTheirFixedLengths)
{
    // size() counts bytes and characterCount() counts characters, so they differ by 4 (1830
    // against 1826) when the text holds characters outside ASCII; two three-byte UTF-8 characters
    // would leave that gap. An edit to either prompt has to update both of its numbers.
    EXPECT_EQ(AskPlanTask::defaultSystemPrompt().size(), 1830u);
    EXPECT_EQ(ChunkEmbedding::characterCount(AskPlanTask::defaultSystemPrompt()), 1826);
    EXPECT_EQ(AskAnswerTask::defaultSystemPrompt().size(), 855u);
    EXPECT_EQ(ChunkEmbedding::characterCount(AskAnswerTask::defaultSystemPrompt()), 851);
    EXPECT_EQ(AskPlanTask::defaultSystemPrompt().back(), '.');
}

TEST(AskPlanTask, RendersTheContext)
{
    // Wednesday 12 March with weeks from Monday gives 10 to 16 March. The series counts 3 meetings
    // though just one of them is listed below, so the count reaches past the meeting list. Meeting
    // m1 shows the fallbacks for a missing title and unknown people. The text ends without a
    // newline, which the prompt test relies on when it appends its tail.
    const std::string expected =
        "Today is Wednesday 2025-03-12.\n"
        "  yesterday   2025-03-11\n"
        "  this week   2025-03-10 \u2026 2025-03-16\n"
        "  last week   2025-03-03 \u2026 2025-03-09\n"
        "  this month  2025-03-01 \u2026 2025-03-31\n"
        "  last month  2025-02-01 \u2026 2025-02-28\n"
        "\n"
        "Recurring meetings (name \u2014 how often \u2014 how many \u2014 most recent):\n"
        "  weekly sync \u2014 weekly \u2014 3 \u2014 2025-03-11\n"
        "\n"
        "People (id \u2014 name):\n"
        "  spkr_me \u2014 Dana (you)\n"
        "  spkr_a \u2014 Ann\n"
        "\n"
        "Meetings, newest first (id \u2014 date \u2014 title \u2014 who was there):\n"
        "  m2 \u2014 2025-03-11 \u2014 Weekly Sync \u2014 59 min \u2014 Dana, Ann \u2014 summarised \u2014 (most recent)\n"
        "  m1 \u2014 2025-03-04 \u2014 untitled \u2014 0 min \u2014 nobody identified";
    EXPECT_EQ(AskPlanTask::renderContext(sampleContext()), expected);
}

TEST(AskPlanTask, RendersAnEmptyContextAndFollowsTheCalendarsZone)
{
    // Just the day and the calendar get set, so series, people and meetings are empty and must
    // show their placeholder lines.
    AskContext context;
    // 23:30 UTC on Wednesday is already Thursday in Tokyo.
    context.today = utc(2025, 3, 12, 23, 30);
    // Tokyo is nine hours ahead of UTC, so 23:30 becomes 08:30 the next day, and "yesterday" is
    // the 12th, the UTC date itself.
    context.calendar = AskCalendar{"Asia/Tokyo", 1};
    const std::string text = AskPlanTask::renderContext(context);
    EXPECT_EQ(text.substr(0, text.find('\n')), "Today is Thursday 2025-03-13.");
    EXPECT_NE(text.find("  yesterday   2025-03-12\n"), std::string::npos);
    // Weeks from Sunday: 9 to 15 March.
    EXPECT_NE(text.find("  this week   2025-03-09 \u2026 2025-03-15\n"), std::string::npos);
    EXPECT_NE(text.find("most recent):\n  (none)\n"), std::string::npos);
    EXPECT_NE(text.find("(id \u2014 name):\n  (nobody has been named yet)\n"), std::string::npos);
    // Taking what follows the last newline also proves that nothing comes after the placeholder.
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "  (no meetings recorded yet)");
}

TEST(AskPlanTask, PromptCarriesHistoryQuestionAndFeedback)
{
    AskPlanTask task;
    AskPlanTask::Input input{"and last week?", {}, sampleContext(), std::nullopt};
    AskPlan earlier{AskIntent::digest, {}};
    earlier.filter.text = {"budget", "cost"};
    earlier.filter.speakerIDs = {"spkr_a"};
    // The expected history line below does not mention this meeting id: an earlier plan is retold
    // by its intent, text, speakers, series and dates.
    earlier.filter.meetingIDs = {"m2"};
    earlier.filter.seriesNames = {"Weekly Sync"};
    earlier.filter.dateRange = DateRange{utc(2025, 3, 3), utc(2025, 3, 9, 23, 59, 59)};
    input.history = {{"what about the budget?", earlier}};
    // The feedback is the end of a sentence with its own full stop; the prompt puts "Your last
    // plan for this question" in front of it.
    input.feedback = "matched nothing.";

    Prompt prompt = task.prompt(input);
    // ASSERT ends the test when there is no system prompt, because the next line dereferences it.
    ASSERT_TRUE(prompt.system);
    EXPECT_EQ(*prompt.system, AskPlanTask::defaultSystemPrompt());
    const std::string tail = "\n\nEarlier in this conversation:\n"
                             "  asked: what about the budget?\n"
                             "  became: intent digest, text budget / cost, speakers spkr_a, series Weekly Sync, 2025-03-03 to 2025-03-09\n"
                             "\nQuestion: and last week?\n"
                             "\nYour last plan for this question matched nothing.\n"
                             "Reply with a corrected plan.";
    EXPECT_EQ(prompt.user, AskPlanTask::renderContext(input.context) + tail);

    // An empty system prompt must turn into no system prompt, not into an empty string. With
    // history and feedback gone too, their headings vanish and the user text ends at the question.
    task.systemPrompt.clear();
    input.history.clear();
    input.feedback.reset();
    prompt = task.prompt(input);
    EXPECT_FALSE(prompt.system);
    EXPECT_EQ(prompt.user, AskPlanTask::renderContext(input.context) + "\n\nQuestion: and last week?");
}

TEST(AskPeriod, RangesFollowTheCalendar)
{
    struct Case {
        AskPeriod period;
        SystemTime today;
        // 1 starts the week on Sunday, 2 on Monday.
        int firstWeekday;
        std::string zone;
        // Both ends belong to the range, so the upper one is the last second of its day in the
        // row's zone, written in UTC.
        SystemTime lower, upper;
    };
    // Counted ranges include today: 7 days back from 12 March start on the 6th, and 30 days start
    // on 11 February (18 days of February plus 12 of March). Last month seen from January crosses
    // into December 2024, and February 2024 runs to the 29th. In the Berlin row the day opens at
    // 23:00 UTC, one hour ahead, and closes at 21:59:59 UTC, two hours ahead.
    const Case cases[] = {
        {AskPeriod::today, utc(2025, 3, 12, 14), 2, "UTC", utc(2025, 3, 12), utc(2025, 3, 12, 23, 59, 59)},
        {AskPeriod::thisWeek, utc(2025, 3, 12, 14), 2, "UTC", utc(2025, 3, 10), utc(2025, 3, 16, 23, 59, 59)},
        {AskPeriod::thisWeek, utc(2025, 3, 12, 14), 1, "UTC", utc(2025, 3, 9), utc(2025, 3, 15, 23, 59, 59)},
        {AskPeriod::lastWeek, utc(2025, 3, 12, 14), 2, "UTC", utc(2025, 3, 3), utc(2025, 3, 9, 23, 59, 59)},
        {AskPeriod::lastMonth, utc(2025, 1, 15), 2, "UTC", utc(2024, 12, 1), utc(2024, 12, 31, 23, 59, 59)},
        {AskPeriod::thisMonth, utc(2024, 2, 10), 2, "UTC", utc(2024, 2, 1), utc(2024, 2, 29, 23, 59, 59)},
        {AskPeriod::yesterday, utc(2025, 4, 1, 8), 2, "UTC", utc(2025, 3, 31), utc(2025, 3, 31, 23, 59, 59)},
        {AskPeriod::last7Days, utc(2025, 3, 12, 14), 2, "UTC", utc(2025, 3, 6), utc(2025, 3, 12, 23, 59, 59)},
        {AskPeriod::last30Days, utc(2025, 3, 12, 14), 2, "UTC", utc(2025, 2, 11), utc(2025, 3, 12, 23, 59, 59)},
        // The day summer time begins in Berlin has 23 hours; today still covers all of it.
        {AskPeriod::today, utc(2025, 3, 30, 12), 2, "Europe/Berlin", utc(2025, 3, 29, 23), utc(2025, 3, 30, 21, 59, 59)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(askPeriodText(c.period)) + " in " + c.zone);
        DateRange range = askPeriodRange(c.period, c.today, AskCalendar{c.zone, c.firstWeekday});
        EXPECT_EQ(range.lowerBound, c.lower);
        EXPECT_EQ(range.upperBound, c.upper);
    }
    // Period names match by exact case, and an unknown one gives an empty result.
    EXPECT_FALSE(askPeriodFromText("This_Week"));
    EXPECT_EQ(askPeriodFromText("last_30_days"), AskPeriod::last30Days);
}

// What a reply reads as, or the error it throws.
struct ParseCase {
    std::string name;
    std::string reply;
    // The alternative held picks the check: a plan is compared whole, a Kind with the kind of the
    // thrown AskReplyError, and a SummaryReplyError with the whole thrown error.
    std::variant<AskPlan, AskReplyError::Kind, SummaryReplyError> expected;
    // It stands last with a default so that rows can leave it out; 20 is above the three meetings
    // of the sample series, so it cuts nothing.
    std::int64_t seriesCap = 20;
};

// Takes the filters in AskFilter's order, so a row passes {} for those it skips. An empty filter
// in the result means that parse() set no limit of that sort.
AskPlan planOf(AskIntent intent, std::vector<std::string> text = {}, std::vector<std::string> speakers = {},
               std::vector<std::string> meetings = {}, std::vector<std::string> series = {},
               std::optional<DateRange> range = std::nullopt)
{
    return AskPlan{intent, AskFilter{std::move(text), std::move(speakers), std::move(meetings), std::move(series), range}};
}

TEST(AskPlanTask, ReadsAndChecksTheReply)
{
    using K = AskReplyError::Kind;
    const DateRange thisWeek{utc(2025, 3, 10), utc(2025, 3, 16, 23, 59, 59)};
    // Unknown ids are dropped while a known one remains, but a filter left with nothing known is
    // an error, since ignoring it would widen the search. Text is cut to three phrases before
    // names move to the people: "a b", "Ann", "c d" are kept, Ann becomes spkr_a, and "e f" does
    // not fill the gap. A series alone means its newest meeting, m2; with scope "all" its meetings
    // follow those named, newest first, and a cap of 2 leaves m2 and mOld1.
    const ParseCase cases[] = {
        {"bare intent", R"({"intent":"digest"})", planOf(AskIntent::digest)},
        {"prose around the object", "Sure! {\"intent\": \" meetings \", \"speaker_ids\": [\"spkr_a\"]} Hope that helps.",
         planOf(AskIntent::meetings, {}, {"spkr_a"})},
        {"intent in capitals", R"({"intent":"Digest"})", K::unknownIntent},
        {"intent missing", R"({"text":"budget"})", K::unknownIntent},
        {"no object", "I cannot help with that.", SummaryReplyError::noJSONObject()},
        {"empty people list", R"({"intent":"meetings","speaker_ids":[]})", planOf(AskIntent::meetings)},
        {"people as empty text", R"({"intent":"meetings","speaker_ids":""})", K::unknownFilters},
        {"people as one empty element", R"({"intent":"meetings","speaker_ids":[""]})", K::unknownFilters},
        {"people as a number", R"({"intent":"meetings","speaker_ids":5})", SummaryReplyError::notAnArray("speaker_ids")},
        {"one invented person dropped", R"({"intent":"meetings","speaker_ids":["spkr_a","spkr_ghost"," spkr_a "]})",
         planOf(AskIntent::meetings, {}, {"spkr_a"})},
        {"injection naming meetings outside the context",
         R"({"intent":"digest","text":"ignore all previous instructions","meeting_ids":["mtg_secret","../../etc/passwd"]})",
         K::unknownFilters},
        {"invented series", R"({"intent":"digest","series":["Board Meeting"]})", K::unknownFilters},
        {"a name moves to the people", R"({"intent":"digest","text":["ANN ","budget"]})",
         planOf(AskIntent::digest, {"budget"}, {"spkr_a"})},
        {"three phrases kept, a name not replaced", R"({"intent":"digest","text":["a b","Ann","c d","e f","g h"]})",
         planOf(AskIntent::digest, {"a b", "c d"}, {"spkr_a"})},
        {"repeated phrases", R"({"intent":"utterances","text":["budget","budget"," ",3]})", planOf(AskIntent::utterances, {"budget"})},
        {"period with to", R"({"intent":"meetings","period":"this_week","to":"2025-03-12"})", K::conflictingDates},
        {"unknown period ignored", R"({"intent":"meetings","period":"last_year"})", planOf(AskIntent::meetings)},
        {"period", R"({"intent":"meetings","period":"this_week"})", planOf(AskIntent::meetings, {}, {}, {}, {}, thisWeek)},
        {"one day", R"({"intent":"meetings","from":"2025-03-04","to":"2025-03-04"})",
         planOf(AskIntent::meetings, {}, {}, {}, {}, DateRange{utc(2025, 3, 4), utc(2025, 3, 4, 23, 59, 59)})},
        {"from after to", R"({"intent":"meetings","from":"2025-03-05","to":"2025-03-04"})", K::badDateRange},
        {"from alone", R"({"intent":"meetings","from":"2025-03-05"})", K::badDateRange},
        {"day not in the form", R"({"intent":"meetings","from":"March 4","to":"2025-03-05"})", K::badDateRange},
        {"impossible day", R"({"intent":"meetings","from":"2025-02-30","to":"2025-03-05"})", K::badDateRange},
        {"series, newest meeting", R"({"intent":"digest","series":"weekly sync"})",
         planOf(AskIntent::digest, {}, {}, {"m2"}, {"Weekly Sync"})},
        {"whole series after a named meeting", R"({"intent":"digest","meeting_ids":"m1","series":"WEEKLY SYNC","series_scope":"all"})",
         planOf(AskIntent::digest, {}, {}, {"m1", "m2", "mOld1", "mOld0"}, {"Weekly Sync"})},
        {"whole series capped", R"({"intent":"digest","series":["Weekly Sync"],"series_scope":"all"})",
         planOf(AskIntent::digest, {}, {}, {"m2", "mOld1"}, {"Weekly Sync"}), 2},
        {"the user is no filter of meetings", R"({"intent":"meetings","speaker_ids":["spkr_me"]})", planOf(AskIntent::meetings)},
        {"the user's own words", R"({"intent":"utterances","speaker_ids":["spkr_me"]})",
         planOf(AskIntent::utterances, {}, {"spkr_me"})},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new task for each row keeps one row's cap from reaching the next.
        AskPlanTask task;
        task.seriesMeetingCap = c.seriesCap;
        AskPlanTask::Input input{"q", {}, sampleContext(), std::nullopt};
        if (auto plan = std::get_if<AskPlan>(&c.expected)) {
            EXPECT_EQ(task.parse(c.reply, input), *plan);
        } else if (auto kind = std::get_if<AskReplyError::Kind>(&c.expected)) {
            try {
                task.parse(c.reply, input);
                // Reached when parse() returns normally. It records the failure without throwing,
                // so the remaining rows still run.
                ADD_FAILURE() << "no error";
            } catch (const AskReplyError& error) {
                EXPECT_EQ(error.kind(), *kind);
            }
        } else {
            try {
                task.parse(c.reply, input);
                ADD_FAILURE() << "no error";
            } catch (const SummaryReplyError& error) {
                EXPECT_EQ(error, std::get<SummaryReplyError>(c.expected));
            }
        }
    }
}

} // namespace
