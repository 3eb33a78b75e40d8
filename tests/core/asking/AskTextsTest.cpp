/*
 * Checks the wording and the decisions behind what Ask shows: provenance lines, the fixed
 * statistics answer, progress stages, filter chips, fallback searches, parameter overrides and
 * notices. Most tests run a table of plans or stages through one function and compare the exact
 * text or list. Plans come from planWith, and names and meetings from the shared sample context.
 * Tests that format dates or lists first create a PinnedLocale, since their expected texts hold
 * only in that locale.
 */
#include "AskTestSupport.h"

#include "asking/AskChip.h"
#include "asking/AskLadder.h"
#include "asking/AskParameters.h"
#include "asking/AskProvenance.h"
#include "asking/AskStage.h"
#include "asking/AskStageQueue.h"
#include "asking/AskStatsText.h"
#include "asking/AskUnavailableNotice.h"
#include "queries/QueryRecords.h"

#include <gtest/gtest.h>

using namespace vellumo;
using namespace vellumo::test;

namespace {

// Unnamed filters stay empty, so a test spells out only the parts that matter. The arguments are
// positional: text, speakers, meetings, series, then range.
AskPlan planWith(AskIntent intent, std::vector<std::string> text = {}, std::vector<std::string> speakers = {},
                 std::vector<std::string> meetings = {}, std::vector<std::string> series = {},
                 std::optional<DateRange> range = std::nullopt)
{
    return AskPlan{intent, AskFilter{std::move(text), std::move(speakers), std::move(meetings), std::move(series), range}};
}

// The range ends in the last second of 9 March, so texts name the 9th as its last day.
const DateRange lastWeek{utc(2025, 3, 3), utc(2025, 3, 9, 23, 59, 59)};
// Start and end fall on the same day, which makes texts say "on 12 Mar" instead of "from ... to
// ...".
const DateRange oneDay{utc(2025, 3, 12), utc(2025, 3, 12, 23, 59, 59)};

TEST(AskProvenance, ClampsAndWritesItsLine)
{
    // Each count is limited by the next argument as passed in: read 10 becomes 8, and returned 8
    // becomes 5. The limit on read is the original 8, not the 5 that returned ends up with.
    AskProvenance clamped = AskProvenance::make(10, 8, 5, std::nullopt, 0, false, false, AskWidening::none);
    EXPECT_EQ(clamped.read, 8);
    EXPECT_EQ(clamped.returned, 5);
    EXPECT_EQ(clamped.total, 5);

    // Everything was read and the search was neither widened nor repeated, so there is nothing to
    // tell and no line at all.
    EXPECT_FALSE(AskProvenance::make(5, 5, 5, std::nullopt, 0, false, true, AskWidening::none).lines(AskIntent::meetings));
    EXPECT_EQ(AskProvenance::make(5, 5, 5, std::nullopt, 0, true, false, AskWidening::recent).lines(AskIntent::digest),
              "Showing meetings from the requested period \u00B7 Searched again with a different filter");
    // The series part takes its numbers from the second and fourth arguments, 20 and 12, and the
    // reading part from read and total, 3 and 40. The replanned widening adds no words of its own;
    // the separate flag does that, and it is false here.
    EXPECT_EQ(AskProvenance::make(3, 20, 40, 12, 2, false, true, AskWidening::replanned).lines(AskIntent::utterances),
              "Read the latest 20 of 12 meetings in the series \u00B7 Read 3 of 40 matching lines \u00B7 2 meetings not summarised yet");
    // The same counts for a digest leave out the words "matching lines", and a single unsummarised
    // meeting takes the singular.
    EXPECT_EQ(AskProvenance::make(3, 20, 40, std::nullopt, 1, false, true, AskWidening::none).lines(AskIntent::digest),
              "Read 3 of 40 \u00B7 1 meeting not summarised yet");
}

// The fixed answer suits plans that ask only about a period, with at most one person besides the
// user. A phrase, a meeting or a series rules it out; a date range does not.
TEST(AskStatsText, DecidesAndWritesTheFixedAnswer)
{
    PinnedLocale pinned;
    const auto self = std::optional(selfSpeaker());
    // The user's own id does not count as a person filter.
    EXPECT_TRUE(AskStatsText::isPeriodOnly(planWith(AskIntent::stats, {}, {"spkr_me"}), self));
    EXPECT_TRUE(AskStatsText::isPeriodOnly(planWith(AskIntent::stats, {}, {"spkr_me", "spkr_a"}, {}, {}, lastWeek), self));
    EXPECT_FALSE(AskStatsText::isPeriodOnly(planWith(AskIntent::stats, {}, {"spkr_a", "spkr_b"}), self));
    // Without a known user, spkr_me is a person like any other, so this plan names two people and
    // is refused.
    EXPECT_FALSE(AskStatsText::isPeriodOnly(planWith(AskIntent::stats, {}, {"spkr_me", "spkr_a"}), std::nullopt));
    EXPECT_FALSE(AskStatsText::isPeriodOnly(planWith(AskIntent::stats, {"budget"}), self));
    EXPECT_FALSE(AskStatsText::isPeriodOnly(planWith(AskIntent::stats, {}, {}, {"m1"}), self));
    EXPECT_FALSE(AskStatsText::isPeriodOnly(planWith(AskIntent::stats, {}, {}, {}, {"Weekly Sync"}), self));

    const AskCalendar calendar{"UTC", 2};
    // The total is 3 hours and 5 minutes, or 11100 seconds. The range inside the statistics ends
    // on 7 March, but the sentence gives the plan's period, up to 9 March.
    AskStats stats{4, 3 * 3600 + 5 * 60, DateRange{utc(2025, 3, 3), utc(2025, 3, 7)},
                   {{"spkr_me", "Dana", 4, 11100}, {"spkr_a", "Ann", 2, 7200}}};
    // Dana is the user and is passed over when looking for the person met most often, although her
    // count of 4 is the highest.
    EXPECT_EQ(AskStatsText::answerText(stats, planWith(AskIntent::stats, {}, {}, {}, {}, lastWeek), self, calendar),
              "You had 4 meetings from 3 Mar to 9 Mar, 3 hrs, 5 mins in all. You met Ann most often, in 2 meetings.");
    // With one other person in the plan, the sentence uses that person's own figures, 2 meetings
    // and 7200 seconds, and not the overall ones.
    EXPECT_EQ(AskStatsText::answerText(stats, planWith(AskIntent::stats, {}, {"spkr_a"}, {}, {}, oneDay), self, calendar),
              "Ann was in 2 meetings on 12 Mar, 2 hrs in all.");
    // Someone who met nobody in the period falls back to the user's line.
    EXPECT_EQ(AskStatsText::answerText(stats, planWith(AskIntent::stats, {}, {"spkr_gone"}), self, calendar),
              "You had 4 meetings, 3 hrs, 5 mins in all. You met Ann most often, in 2 meetings.");
    // With no known user the sentence cannot say "You", and the remark about the person met most
    // often is dropped too.
    EXPECT_EQ(AskStatsText::answerText(stats, planWith(AskIntent::stats), std::nullopt, calendar),
              "There were 4 meetings, 3 hrs, 5 mins in all.");
    // Thirty seconds shows as "0 min". The user is the only person listed, so the second sentence
    // is left out.
    AskStats onlyMe{1, 30, std::nullopt, {{"spkr_me", "Dana", 1, 30}}};
    EXPECT_EQ(AskStatsText::answerText(onlyMe, planWith(AskIntent::stats), self, calendar), "You had 1 meeting, 0 min in all.");
    AskStats none{};
    EXPECT_EQ(AskStatsText::answerText(none, planWith(AskIntent::stats, {}, {}, {}, {}, oneDay), self, calendar),
              "You had no meetings on 12 Mar.");
    // With nothing counted, a plan that names another person gets the general text, as does one
    // without a known user; the period is named above because the plan is about the user alone.
    EXPECT_EQ(AskStatsText::answerText(none, planWith(AskIntent::stats, {}, {"spkr_a"}), self, calendar), "No meetings matched.");
    EXPECT_EQ(AskStatsText::answerText(none, planWith(AskIntent::stats), std::nullopt, calendar), "No meetings matched.");
}

// Pins the line, tone, announcement and extra detail of each stage together. The last column
// checks only whether a detail exists, not what it says.
TEST(AskStage, LinesTonesAndFeedback)
{
    struct Case {
        AskStage stage;
        std::string line;
        AskStage::Tone tone;
        bool announced;
        bool detailed;
    };
    // The noun follows the intent: 3 utterances are "lines" and 1 digest result is a "meeting".
    // Statistics ignore the number, so the 7 appears nowhere.
    const Case cases[] = {
        {AskStage::planned({}, AskIntent::digest), "Looking for what was discussed", AskStage::Tone::work, false, false},
        {AskStage::widened(AskStage::Rung::recent), "Reading meetings from the period", AskStage::Tone::widen, true, false},
        {AskStage::found(1, AskIntent::digest), "Found 1 meeting", AskStage::Tone::found, true, false},
        {AskStage::found(3, AskIntent::utterances), "Found 3 lines", AskStage::Tone::found, true, false},
        {AskStage::found(7, AskIntent::stats), "Counted the meetings", AskStage::Tone::found, true, false},
        {AskStage::reading(4, 9), "Reading 4 of 9 records", AskStage::Tone::work, false, true},
        {AskStage(AskStage::Plain::loadingModel), "Loading the model", AskStage::Tone::work, false, true},
        {AskStage(AskStage::Plain::answering), "Writing the answer", AskStage::Tone::work, true, false},
        {AskStage(AskStage::Plain::retrying), "Retrying", AskStage::Tone::widen, true, true},
        {AskStage(AskStage::Plain::searching), "Searching your meetings", AskStage::Tone::work, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.stage.line(), c.line);
        EXPECT_EQ(c.stage.tone(), c.tone);
        EXPECT_EQ(c.stage.isAnnounced(), c.announced);
        EXPECT_EQ(c.stage.detail().has_value(), c.detailed);
    }
    // A replanned search is a kind of widening but not a rung of the ladder, so it has no matching
    // value.
    EXPECT_FALSE(AskStage::rungForWidening(AskWidening::replanned));
    EXPECT_EQ(AskStage::rungForWidening(AskWidening::semanticOnly), AskStage::Rung::semanticOnly);
    EXPECT_FALSE(AskStage::rungFromText("dropped"));
    EXPECT_EQ(AskReplanReason::tooBroad(41).feedback(), "matched 41 records, which is too many to answer from. Narrow it.");
    // The number is written without a thousands separator.
    EXPECT_EQ(AskReplanReason::tooBroad(12345).feedback(), "matched 12345 records, which is too many to answer from. Narrow it.");
    EXPECT_EQ(AskReplanReason::foundNothing().feedback(), "matched nothing.");
}

// Stages may arrive faster than anyone can read them, so the queue gives each a start time at
// least 650 ms after the one before. Time is always passed in, which lets the test ask for any
// moment without waiting.
TEST(AskStageQueue, SpacesStagesAndSummarisesTheTrail)
{
    const SystemTime t = utc(2025, 3, 12, 14);
    const auto ms = [](int n) { return std::chrono::milliseconds{n}; };
    AskStageQueue queue;
    EXPECT_FALSE(queue.current(t));
    queue.enqueue(AskStage(AskStage::Plain::planning), t);
    queue.enqueue(AskStage(AskStage::Plain::searching), t);
    queue.enqueue(AskStage(AskStage::Plain::answering), t);
    ASSERT_EQ(queue.entries.size(), 3u);
    // All three arrived at t, so the second waits until 650 ms and the third until 1300 ms.
    EXPECT_EQ(queue.entries[1].showAt, t + ms(650));
    EXPECT_EQ(queue.entries[2].showAt, t + ms(1300));
    queue.enqueue(AskStage(AskStage::Plain::retrying), t + ms(3300));
    // The previous stage began at 1300 ms and its 650 ms are over at 1950, so a stage arriving at
    // 3300 is shown at once.
    EXPECT_EQ(queue.entries[3].showAt, t + ms(3300));

    // Before the first start time there is no current stage, even though entries exist.
    EXPECT_FALSE(queue.current(t - ms(1)));
    EXPECT_EQ(queue.current(t), (AskStageQueue::Current{AskStage(AskStage::Plain::planning), t + ms(650)}));
    // A start time belongs to the new stage: at exactly 650 ms the second one is current. The time
    // returned with it says when the next change is due, and is empty for the last stage.
    EXPECT_EQ(queue.current(t + ms(650)), (AskStageQueue::Current{AskStage(AskStage::Plain::searching), t + ms(1300)}));
    EXPECT_EQ(queue.current(t + ms(9000)), (AskStageQueue::Current{AskStage(AskStage::Plain::retrying), std::nullopt}));

    // A plain run of reading and then answering is not worth a summary.
    EXPECT_FALSE(AskTrailSummary::line({AskStage::reading(1, 2), AskStage(AskStage::Plain::answering)}));
    // Only the latest reading stage counts, so the line says 3 of 9 and the earlier 1 of 2 is
    // forgotten.
    EXPECT_EQ(AskTrailSummary::line({AskStage::reading(1, 2), AskStage(AskStage::Plain::retrying), AskStage::reading(3, 9)}),
              "Restarted the answer once \u00B7 Read 3 of 9 records");
    // Widenings are counted together, whichever rungs they used.
    EXPECT_EQ(AskTrailSummary::line({AskStage::widened(AskStage::Rung::droppedText), AskStage::widened(AskStage::Rung::recent)}),
              "Widened the search 2 times");
}

// Chips tell the user which filters a plan applied. Ids are looked up in the context, and an id
// that is not found still gets a chip with a "Removed" text, so no filter goes unmentioned.
TEST(AskChip, NamesEveryFilter)
{
    PinnedLocale pinned;
    const AskContext context = sampleContext();
    using K = AskChip::Kind;
    struct Case {
        std::string name;
        AskPlan plan;
        AskWidening widening;
        // The third value of a chip, where given, is the bare text without the date, count or "No
        // match" wording that the label adds.
        std::vector<AskChip> chips;
    };
    // A single series replaces the chips of its meetings and shows their number when there is more
    // than one: three ids give "Weekly Sync (3)", one id gives the plain name. Two series get a
    // chip each without a number. A meeting without a title is named by its date alone, and
    // dropped phrases change the kind of the chip instead of removing it.
    const Case cases[] = {
        {"nothing", planWith(AskIntent::digest), AskWidening::none, {}},
        {"people, one deleted", planWith(AskIntent::digest, {}, {"spkr_gone", "spkr_a"}), AskWidening::none,
         {{K::speaker, "Removed person"}, {K::speaker, "Ann"}}},
        {"meetings", planWith(AskIntent::digest, {}, {}, {"m2", "m1", "m_gone"}), AskWidening::none,
         {{K::meeting, "Weekly Sync \u00B7 11 Mar", "Weekly Sync"}, {K::meeting, "4 Mar"}, {K::meeting, "Removed meeting"}}},
        {"one series of three meetings", planWith(AskIntent::digest, {}, {}, {"m2", "mOld1", "mOld0"}, {"Weekly Sync"}), AskWidening::none,
         {{K::series, "Weekly Sync (3)", "Weekly Sync"}}},
        {"one series of one meeting", planWith(AskIntent::digest, {}, {}, {"m2"}, {"Weekly Sync"}), AskWidening::none,
         {{K::series, "Weekly Sync"}}},
        {"two series", planWith(AskIntent::digest, {}, {}, {"m2", "m1"}, {"A", "B"}), AskWidening::none, {{K::series, "A"}, {K::series, "B"}}},
        {"dates and phrases", planWith(AskIntent::digest, {"budget", "hiring"}, {}, {}, {}, lastWeek), AskWidening::none,
         {{K::dates, "3 Mar \u2013 9 Mar"}, {K::text, "budget / hiring"}}},
        {"one day, dropped phrases", planWith(AskIntent::digest, {"budget", "hiring"}, {}, {}, {}, oneDay), AskWidening::droppedText,
         {{K::dates, "12 Mar"}, {K::dropped, "No match: budget / hiring", "budget / hiring"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AskChip::chips(c.plan, context, c.widening), c.chips);
    }
}

// Lists the wider searches to try after a plan finds nothing, from the closest to the loosest.
// Dropping the phrases keeps the other filters, while the semantic-only and recent rungs keep
// nothing but the period.
TEST(AskLadder, BuildsRungsWithoutRepeats)
{
    using Step = AskLadderStep;
    struct Case {
        std::string name;
        AskPlan plan;
        std::vector<Step> rungs;
    };
    // A rung that equals an earlier one is left out. For the digest with a phrase and a week, the
    // recent rung would be the digest of that week again, which the first rung already fetched.
    // Only rungs are compared with each other, not with the plan itself, so a bare digest still
    // ends in a digest. Reading a whole meeting needs exactly one meeting and does not apply to
    // actions; statistics have no rungs.
    const Case cases[] = {
        {"statistics", planWith(AskIntent::stats, {"x"}), {}},
        {"digest with a phrase and a week", planWith(AskIntent::digest, {"budget"}, {}, {}, {}, lastWeek),
         {Step::fetch(planWith(AskIntent::digest, {}, {}, {}, {}, lastWeek), AskWidening::droppedText),
          Step::fetch(planWith(AskIntent::utterances, {}, {}, {}, {}, lastWeek), AskWidening::semanticOnly)}},
        {"utterances in one meeting", planWith(AskIntent::utterances, {"budget", "cost"}, {}, {"m1"}),
         {Step::fetch(planWith(AskIntent::utterances, {}, {}, {"m1"}), AskWidening::droppedText), Step::wholeMeeting("m1"),
          Step::fetch(planWith(AskIntent::utterances), AskWidening::semanticOnly), Step::fetch(planWith(AskIntent::digest), AskWidening::recent)}},
        {"a person's meetings", planWith(AskIntent::meetings, {}, {"spkr_a"}), {Step::fetch(planWith(AskIntent::digest), AskWidening::recent)}},
        {"utterances with a phrase and a week", planWith(AskIntent::utterances, {"budget"}, {}, {}, {}, lastWeek),
         {Step::fetch(planWith(AskIntent::utterances, {}, {}, {}, {}, lastWeek), AskWidening::droppedText),
          Step::fetch(planWith(AskIntent::digest, {}, {}, {}, {}, lastWeek), AskWidening::recent)}},
        {"a bare digest repeats itself last", planWith(AskIntent::digest),
         {Step::fetch(planWith(AskIntent::utterances), AskWidening::semanticOnly), Step::fetch(planWith(AskIntent::digest), AskWidening::recent)}},
        {"two meetings, no whole meeting", planWith(AskIntent::digest, {}, {}, {"m1", "m2"}),
         {Step::fetch(planWith(AskIntent::utterances), AskWidening::semanticOnly), Step::fetch(planWith(AskIntent::digest), AskWidening::recent)}},
        {"actions in one meeting", planWith(AskIntent::actions, {}, {}, {"m1"}), {Step::fetch(planWith(AskIntent::digest), AskWidening::recent)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AskLadder::rungs(c.plan), c.rungs);
    }
}

// Lists are CLDR's narrow "and" lists, which in British English have no "and".
TEST(AskLadder, SaysWhatMatchedNothing)
{
    PinnedLocale pinned;
    const AskContext context = sampleContext();
    EXPECT_EQ(AskLadder::emptyAnswerText(planWith(AskIntent::utterances, {"budget"}), context), "No lines mention \u201Cbudget\u201D.");
    // The first phrase is set apart from its alternates by "or", and the alternates form a list of
    // their own: budget, or cost and spend.
    EXPECT_EQ(AskLadder::emptyAnswerText(planWith(AskIntent::actions, {"budget", "cost", "spend"}, {"spkr_a"}), context),
              "No actions mention \u201C" "budget\u201D or \u201C" "cost\u201D, \u201Cspend\u201D with Ann.");
    // The scope starts with a space and has no full stop, so it can be placed directly between "No
    // meetings found" and the closing stop, as the next check shows.
    EXPECT_EQ(AskLadder::emptyAnswerScope(planWith(AskIntent::meetings, {}, {"spkr_a"}, {}, {}, lastWeek), context),
              " with Ann, from 3 Mar to 9 Mar");
    EXPECT_EQ(AskLadder::emptyAnswerText(planWith(AskIntent::meetings, {}, {"spkr_a"}, {}, {}, lastWeek), context),
              "No meetings found with Ann, from 3 Mar to 9 Mar.");
    // The parts come in the order person, series, date, and an unknown person id still gets a
    // name.
    EXPECT_EQ(AskLadder::emptyAnswerText(planWith(AskIntent::digest, {}, {"spkr_gone"}, {}, {"Weekly Sync"}, oneDay), context),
              "No meetings found with Removed person, in Weekly Sync, on 12 Mar.");
    // A plan without filters has nothing to blame, so the text speaks of the recordings as a
    // whole.
    EXPECT_EQ(AskLadder::emptyAnswerText(planWith(AskIntent::stats), context), "No meetings have been recorded yet.");
}

// Overrides are parsed first, with unknown keys and wrong types refused, and then applied to the
// defaults, where numbers out of range are pulled to the nearest limit.
TEST(AskParameters, ReadsAndAppliesOverrides)
{
    EXPECT_EQ(AskParameters::defaults().applying(AskParameterOverrides::parse("{}")), AskParameters::defaults());
    // Shows that every default lies within its own limits; otherwise applying an empty override
    // would change it.
    EXPECT_EQ(AskParameters::defaults().clamped(), AskParameters::defaults());
    // JSON of another kind and text that is no JSON at all end in the same problem.
    for (std::string_view bad : {"[]", "3", "\"text\"", "not json"}) {
        try {
            AskParameterOverrides::parse(bad);
            ADD_FAILURE() << bad;
        } catch (const AskParameterOverrides::Problem& problem) {
            EXPECT_EQ(problem, AskParameterOverrides::Problem::notAnObject());
            EXPECT_STREQ(problem.what(), "the config must be a JSON object");
        }
    }
    try {
        // Three keys are unknown, and the first in sorted order is reported, not the first in the
        // text. Capitals sort ahead of small letters, so "Temperature" comes before "alpha"; it is
        // also unknown only because of its capital.
        AskParameterOverrides::parse(R"({"temperature":1,"zeta":1,"alpha":2,"Temperature":3})");
        ADD_FAILURE();
    } catch (const AskParameterOverrides::Problem& problem) {
        EXPECT_EQ(problem, AskParameterOverrides::Problem::unknownKey("Temperature"));
        EXPECT_EQ(std::string(problem.what()),
                  "unknown config key 'Temperature'. Known keys: answer_system_prompt, context_meetings, context_series, "
                  "fallback_ladder, hybrid_retrieval, max_attempts, max_response_tokens, plan_system_prompt, replan, "
                  "series_meeting_cap, temperature, text_alternates, thinking");
    }
    // A known key with a value of the wrong type throws RecordDecodingError, not Problem, so
    // callers have to handle both.
    EXPECT_THROW(AskParameterOverrides::parse(R"({"max_attempts":2.5})"), RecordDecodingError);
    EXPECT_THROW(AskParameterOverrides::parse(R"({"replan":"yes"})"), RecordDecodingError);
    // A null counts as not given and leaves the default in force, and a whole number is accepted
    // where a fraction is allowed.
    AskParameterOverrides nulls = AskParameterOverrides::parse(R"({"max_attempts":null,"temperature":1})");
    EXPECT_FALSE(nulls.maxAttempts);
    EXPECT_EQ(nulls.temperature, 1.0);

    // Out-of-range numbers are not errors: -1 becomes 0, 25 becomes 10, 0 attempts become 1 and
    // ten million tokens become 262144. Keys that are not given keep their defaults.
    AskParameters applied = AskParameters::defaults().applying(AskParameterOverrides::parse(
        R"({"temperature":-1,"text_alternates":25,"max_attempts":0,"max_response_tokens":10000000,"plan_system_prompt":"","replan":false})"));
    EXPECT_EQ(applied.temperature, 0);
    EXPECT_EQ(applied.textAlternates, 10);
    EXPECT_EQ(applied.maxAttempts, 1);
    EXPECT_EQ(applied.maxResponseTokens, 262144);
    EXPECT_EQ(applied.planSystemPrompt, "");
    EXPECT_FALSE(applied.replan);
    EXPECT_EQ(applied.answerSystemPrompt, AskParameters::defaults().answerSystemPrompt);
}

TEST(AskUnavailableNotice, WritesEachNotice)
{
    // A gigabyte here is 1000000000 bytes, shown with one decimal. So 1073741824 bytes are 1.07
    // and print as 1.1, and 999999999 round up to 1.0.
    EXPECT_EQ(AskUnavailableNotice::gigabytesText(7500000000), "7.5 GB");
    EXPECT_EQ(AskUnavailableNotice::gigabytesText(0), "0.0 GB");
    EXPECT_EQ(AskUnavailableNotice::gigabytesText(1073741824), "1.1 GB");
    EXPECT_EQ(AskUnavailableNotice::gigabytesText(999999999), "1.0 GB");

    using N = AskUnavailableNotice;
    // The extra parentheses keep the commas inside the braces from being taken as separators
    // between macro arguments.
    EXPECT_EQ((N{N::Busy{"Summaries"}}.copy()),
              (N::Copy{"Ask is waiting for Summaries", "Ask will carry on when the model is free. Your questions are kept.", std::nullopt}));
    EXPECT_EQ((N{N::ModelMissing{"3.1 GB"}}.copy()),
              (N::Copy{"Ask needs its model", "Download the model here to start asking (3.1 GB).", std::string("Download")}));
    // With neither a fraction nor a detail text, the message falls back to "Preparing download"; a
    // detail, once set, replaces it.
    const ModelDownload preparing{ModelKey::language(LanguageModelKind{}), std::nullopt, std::nullopt};
    EXPECT_EQ((N{N::ModelDownloading{preparing}}.copy()), (N::Copy{"Summary model", "Preparing download\u2026", std::nullopt}));
    ModelDownload detailed = preparing;
    detailed.detail = "1.2 of 3 GB";
    EXPECT_EQ((N{N::ModelDownloading{detailed}}.copy()).message, "1.2 of 3 GB");
    EXPECT_EQ((N{N::HelperUnavailable{"The Helper is offline.", "Use the model on this computer"}}.copy()),
              (N::Copy{"The Helper is offline.", "", std::string("Use the model on this computer")}));
    EXPECT_FALSE((N{N::UnsupportedHardware{}}.copy().action));
    // Equality looks at the contents and not just the kind of notice, so a change of name or
    // download progress makes a different notice.
    EXPECT_NE((N{N::Busy{"a"}}), (N{N::Busy{"b"}}));
    ModelDownload half = preparing;
    half.fraction = 0.5;
    EXPECT_NE((N{N::ModelDownloading{preparing}}), (N{N::ModelDownloading{half}}));
}

} // namespace
