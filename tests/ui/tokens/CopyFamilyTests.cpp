/*
 * Checks the functions that build user-facing text: which wording a state selects, and whether the
 * values passed in end up in the right place. Expected text mostly comes from the same string
 * catalogue or formatting helpers as the code under test, so many checks survive a change of
 * wording. Where wording is free, the tests compare positions of values within the text, or
 * collect texts in a set to show that they differ. A few tests use literal English and therefore
 * depend on the English strings.
 */
#include "AskCopy.h"
#include "ComponentCopy.h"
#include "Confirmations.h"
#include "CopyFormatting.h"
#include "HelperCopy.h"
#include "LiveCopy.h"
#include "MeetingCopy.h"
#include "PeopleCopy.h"
#include "SettingsCopy.h"
#include "ShareDraftCopy.h"
#include "SummaryCopy.h"

#include "Strings.h"
#include "language/HelperError.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace vellumo::ui {
namespace {

// Counts occurrences that do not overlap, as each search resumes after the previous match. The
// part must not be empty, or the search would never move forward.
std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

TEST(AskCopy, SessionSummaryChoosesNowOrOneUnitByTheAge)
{
    const std::string turns = AskCopy::sessionTurns(3);
    const auto answered = [&](const std::string& ago) {
        return Strings::format("ask.session.answered", "test", {turns, ago});
    };
    const std::string now = Strings::format("ask.session.answeredNow", "test", {turns, AskCopy::now()});
    struct Case {
        std::int64_t seconds;
        std::string expected;
    };
    // Each pair of rows sits on either side of a unit change at 60, 3600 and 86400 seconds. A
    // negative age, as when the clock has been set back, reads as now.
    const std::vector<Case> cases{
        {-5, now},
        {0, now},
        {59, now},
        {60, answered(abbreviatedTimeSpan(60, TimeUnit::minute))},
        {3599, answered(abbreviatedTimeSpan(3599, TimeUnit::minute))},
        {3600, answered(abbreviatedTimeSpan(3600, TimeUnit::hour))},
        {86399, answered(abbreviatedTimeSpan(86399, TimeUnit::hour))},
        {86400, answered(abbreviatedTimeSpan(86400, TimeUnit::day))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AskCopy::sessionSummary(3, c.seconds), c.expected) << c.seconds;
    // Whole units, counted down: 3,599 seconds is 59 minutes, 86,399 is 23 hours.
    EXPECT_NE(abbreviatedTimeSpan(3599, TimeUnit::minute).find("59"), std::string::npos);
    // The table builds its expected text with this same helper, so the numbers themselves are
    // checked separately here.
    EXPECT_NE(abbreviatedTimeSpan(86399, TimeUnit::hour).find("23"), std::string::npos);
    EXPECT_NE(abbreviatedTimeSpan(86400, TimeUnit::day).find('1'), std::string::npos);
    EXPECT_NE(AskCopy::sessionSummary(3, 60), AskCopy::sessionSummary(3, 59));
}

TEST(AskCopy, ComposedLabelsPassTheirValuesInOrder)
{
    // Without a third value the label uses a format with two slots; with one, the extra text
    // follows the summary.
    const std::string two = AskCopy::digestLabel("Weekly sync", "Shipped the beta", std::nullopt);
    EXPECT_EQ(two, Strings::format("ask.result.digest.label", "test", {"Weekly sync", "Shipped the beta"}));
    const std::string three = AskCopy::digestLabel("Weekly sync", "Shipped the beta", "Pricing");
    EXPECT_LT(three.find("Shipped the beta"), three.find("Pricing"));
    EXPECT_NE(three, two);

    // This label is composed by the chip helper, so both speak name and state in the same order.
    const std::string notSummarised = AskCopy::notSummarisedLabel("Weekly sync");
    EXPECT_EQ(notSummarised, ChipCopy::accessibilityLabel("Weekly sync", AskCopy::resultNotSummarised()));
    EXPECT_LT(notSummarised.find("Weekly sync"), notSummarised.find(AskCopy::resultNotSummarised()));

    // The order is quote, speaker, time, then meeting. Each value is distinct, so its position in
    // the finished text shows which slot it filled.
    const std::string quote = AskCopy::quoteLabel("ship it", "Ana", "12:04", "Weekly sync");
    EXPECT_LT(quote.find("ship it"), quote.find("Ana"));
    EXPECT_LT(quote.find("Ana"), quote.find("12:04"));
    EXPECT_LT(quote.find("12:04"), quote.find("Weekly sync"));

    EXPECT_NE(AskCopy::answerOrigin(true), AskCopy::answerOrigin(false));
    EXPECT_NE(AskCopy::resultDisclosure(true), AskCopy::resultDisclosure(false));
    EXPECT_NE(AskCopy::trailToggle(true), AskCopy::trailToggle(false));
}

TEST(ComponentCopy, MarkersAddTheEarlierWordingOnlyWhenThereIsOne)
{
    // With no earlier wording the label comes back unchanged, with no separator or empty quotation
    // left behind.
    EXPECT_EQ(TranscriptLineCopy::editedWithOriginal("Edited", std::nullopt), "Edited");
    const std::string reviewedName = Strings::localized("transcript.line.reviewedLabel", "test");
    EXPECT_EQ(TranscriptLineCopy::reviewedLabel(std::nullopt), reviewedName);
    const std::string withOriginal = TranscriptLineCopy::reviewedLabel("we ship friday");
    const std::string original = TranscriptLineCopy::original("we ship friday");
    // Presence is asserted before order because find returns npos, the largest size_t, for missing
    // text; a missing original would otherwise still pass the comparison.
    ASSERT_NE(withOriginal.find(reviewedName), std::string::npos);
    ASSERT_NE(withOriginal.find(original), std::string::npos);
    EXPECT_LT(withOriginal.find(reviewedName), withOriginal.find(original));
    EXPECT_NE(TranscriptLineCopy::editedLabel("x"), TranscriptLineCopy::reviewedLabel("x"));

    // Shared keys show the same words; the two counts fill part first.
    EXPECT_EQ(StatusCopy::done(), Strings::localized("meeting.header.done", "Leaves edit mode on a meeting."));
    const std::string part = ProgressCopy::summaryPart(2, 5);
    EXPECT_LT(part.find('2'), part.find('5'));
}

// One takes the singular, and zero takes the same form as larger numbers, hence "Show All 0
// Topics". When the list is already expanded the count plays no part, so 12 and 0 give the same
// text.
TEST(CountGetters, ReadInTheFormOfTheirNumber)
{
    EXPECT_EQ(LiveCopy::statusBehind(1), "1 minute behind");
    EXPECT_EQ(LiveCopy::statusBehind(5), "5 minutes behind");
    EXPECT_EQ(SummaryCopy::topicsToggle(false, 0), "Show All 0 Topics");
    EXPECT_EQ(SummaryCopy::topicsToggle(false, 1), "Show 1 Topic");
    EXPECT_EQ(SummaryCopy::topicsToggle(false, 12), "Show All 12 Topics");
    EXPECT_EQ(SummaryCopy::topicsToggle(true, 12), SummaryCopy::topicsToggle(true, 0));
}

TEST(Confirmations, BuildersChooseTheirBodyAndConfirm)
{
    // An unknown count and a count of zero are separate cases: nullopt must not claim that the
    // group is empty. From 1 up the body comes from the plural entry, so 1 and 2 differ.
    EXPECT_EQ(Confirmations::deleteGroup("Sales", std::nullopt).body, Strings::localized("confirm.deleteGroup.bodyUnknown", "t"));
    EXPECT_EQ(Confirmations::deleteGroup("Sales", 0).body, Strings::localized("confirm.deleteGroup.bodyNone", "t"));
    EXPECT_EQ(Confirmations::deleteGroup("Sales", 1).body, Strings::plural("confirm.deleteGroup.bodyCounted", "t", 1));
    EXPECT_NE(Confirmations::deleteGroup("Sales", 1).body, Confirmations::deleteGroup("Sales", 2).body);
    EXPECT_NE(Confirmations::deleteGroup("Sales", 1).title.find("Sales"), std::string::npos);

    // With no person given, the confirm button is the plain move. Once a name is given, the last
    // argument decides whether the button says the person will be created first or names an
    // existing target.
    const ConfirmationCopy before = Confirmations::moveVoice("Speaker 2", "Weekly sync", std::nullopt, false);
    EXPECT_EQ(before.confirm, Strings::localized("confirm.moveVoice.move", "t"));
    EXPECT_NE(before.title.find("Weekly sync"), std::string::npos);
    EXPECT_NE(before.body.find("Speaker 2"), std::string::npos);
    EXPECT_EQ(Confirmations::moveVoice("Speaker 2", "Weekly sync", "Mia", true).confirm,
              Strings::format("confirm.moveVoice.createAndMove", "t", {"Mia"}));
    EXPECT_EQ(Confirmations::moveVoice("Speaker 2", "Weekly sync", "Mia", false).confirm,
              Strings::format("confirm.moveVoice.moveTo", "t", {"Mia"}));
    EXPECT_EQ(Confirmations::mergeVoice("Speaker 2", std::nullopt).confirm, Strings::localized("confirm.mergeVoice.merge", "t"));

    const ConfirmationCopy all = Confirmations::deleteAll(7);
    // The number of items must appear in the title, the body and the button, so none of the three
    // can lose it unnoticed.
    for (const std::string& text : {all.title, all.body, all.confirm})
        EXPECT_NE(text.find('7'), std::string::npos) << text;
    // Comparing two builds with equal arguments shows that equality works on the whole structure,
    // which gives the inequality after it its meaning.
    EXPECT_EQ(Confirmations::deletePerson("Ana", true), Confirmations::deletePerson("Ana", true));
    EXPECT_NE(Confirmations::deletePerson("Ana", true), Confirmations::deletePerson("Ana", false));
}

TEST(HelperCopy, LoginCommandsByProvider)
{
    // Provider names match whatever their letter case. An unknown or empty name gets the default
    // command instead of an empty one.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"codex", "codex login"}, {"CoDeX", "codex login"}, {"Codex", "codex login"}, {"copilot", "copilot"},
        {"COPILOT", "copilot"},   {"claude", "claude"},     {"gemini", "claude"},     {"", "claude"},
    };
    for (const auto& [provider, command] : cases)
        EXPECT_EQ(HelperCopy::loginCommand(provider), command) << provider;
}

TEST(HelperCopy, EveryFailureHasItsMessage)
{
    struct Case {
        HelperError error;
        std::string expected;
    };
    // Some errors carry a value that the message leaves out, such as the version in outdated and
    // the model in unknownModel. The login error turns its provider name into the command to run,
    // so "Codex" becomes "codex login".
    const std::vector<Case> cases{
        {HelperError::outdated(2), HelperCopy::errorOutdated()},
        {HelperError::providerNotInstalled("Claude"), HelperCopy::providerNotInstalled("Claude")},
        {HelperError::providerNotLoggedIn("Codex"), HelperCopy::providerNotLoggedIn("codex login")},
        {HelperError::unknownModel("claude/opus"), HelperCopy::errorUnknownModel()},
        {HelperError::failed("quota exceeded"), HelperCopy::errorFailed("quota exceeded")},
        {HelperError::notPaired(), HelperCopy::errorNotPaired()},
        {HelperError::notRunning(), HelperCopy::errorNotRunning()},
        {HelperError::busy(), HelperCopy::errorBusy()},
        {HelperError::timeout(), HelperCopy::errorTimeout()},
    };
    std::set<std::string> seen;
    for (const Case& c : cases) {
        EXPECT_EQ(HelperCopy::errorMessage(c.error), c.expected);
        seen.insert(c.expected);
    }
    // A set drops duplicates, so equal sizes prove that no two failures share a message.
    EXPECT_EQ(seen.size(), cases.size());
    // An exception of another type falls back to the general failure text, with its what() string
    // as the detail.
    EXPECT_EQ(HelperCopy::errorMessage(std::runtime_error("disk full")), HelperCopy::errorFailed("disk full"));
}

TEST(HelperCopy, TheConfirmationBodyHasTwoParagraphsNamingOneTool)
{
    for (const auto feature : {HelperCopy::Feature::summaries, HelperCopy::Feature::ask}) {
        const std::string body = HelperCopy::confirmBody("Codex", feature);
        // One blank line and exactly two newlines together rule out a third paragraph, a stray
        // line break and a trailing newline. The first count alone would miss them, since three
        // newlines in a row still hold just one pair.
        EXPECT_EQ(countOf(body, "\n\n"), 1u);
        EXPECT_EQ(countOf(body, "\n"), 2u);
        // Splitting at the blank line lets each paragraph be checked for the tool name on its own.
        const std::size_t gap = body.find("\n\n");
        EXPECT_NE(body.substr(0, gap).find("Codex"), std::string::npos);
        EXPECT_NE(body.substr(gap).find("Codex"), std::string::npos);
    }
    EXPECT_NE(HelperCopy::confirmBody("Codex", HelperCopy::Feature::ask),
              HelperCopy::confirmBody("Codex", HelperCopy::Feature::summaries));
    EXPECT_NE(HelperCopy::unreachable("Codex", HelperCopy::Feature::ask),
              HelperCopy::unreachable("Codex", HelperCopy::Feature::summaries));
}

// The first argument says that a job is running, the second that a result already exists. While a
// job runs the second is ignored; otherwise it picks between the first-time and the repeat
// wording.
TEST(MeetingCopy, ARunningJobWinsOverWhatExists)
{
    EXPECT_EQ(MeetingCopy::headerReview(true, true), MeetingCopy::headerReview(true, false));
    EXPECT_EQ(MeetingCopy::headerReview(true, true), Strings::localized("meeting.header.reviewing", "t"));
    EXPECT_EQ(MeetingCopy::headerReview(false, true), Strings::localized("meeting.header.reviewAgain", "t"));
    EXPECT_EQ(MeetingCopy::headerReview(false, false), Strings::localized("meeting.header.reviewNow", "t"));
    EXPECT_EQ(MeetingCopy::headerSummarise(true, true), Strings::localized("meeting.header.summarising", "t"));
    EXPECT_EQ(MeetingCopy::headerSummarise(false, true), Strings::localized("meeting.header.summariseAgain", "t"));
    EXPECT_EQ(MeetingCopy::headerSummarise(false, false), Strings::localized("meeting.header.summarise", "t"));

    // Four pipelines must give four different reasons, so the text shown tells the user which job
    // is in the way.
    std::set<std::string> reasons;
    for (const auto pipeline : {SessionActivity::Pipeline::transcription, SessionActivity::Pipeline::review,
                                SessionActivity::Pipeline::summary, SessionActivity::Pipeline::semanticIndex})
        reasons.insert(MeetingCopy::busyReason(pipeline));
    EXPECT_EQ(reasons.size(), 4u);
    EXPECT_NE(MeetingCopy::lineNumber(1).find('1'), std::string::npos);
}

TEST(PeopleCopy, ChoicesAndOptionalValues)
{
    // Each action needs its own failure text; two that matched would shrink the set below five.
    std::set<std::string> failures;
    for (const auto action : {PeopleAction::rename, PeopleAction::merge, PeopleAction::status, PeopleAction::remove, PeopleAction::move})
        failures.insert(PeopleCopy::shortFailure(action));
    EXPECT_EQ(failures.size(), 5u);

    const std::string meetings = PeopleCopy::countMeetings(3);
    EXPECT_NE(PeopleCopy::heardInLine(meetings, true).find(meetings), std::string::npos);
    EXPECT_NE(PeopleCopy::heardInLine(meetings, false).find(meetings), std::string::npos);
    EXPECT_NE(PeopleCopy::heardInLine(meetings, true), PeopleCopy::heardInLine(meetings, false));

    // A count needs both numbers. If either is missing there is no text at all, rather than half a
    // phrase.
    EXPECT_EQ(VoiceSampleCopy::count(std::nullopt, 4), std::nullopt);
    EXPECT_EQ(VoiceSampleCopy::count(2, std::nullopt), std::nullopt);
    const std::optional<std::string> count = VoiceSampleCopy::count(2, 4);
    ASSERT_TRUE(count);
    EXPECT_LT(count->find('2'), count->find('4'));
    // Without a date the footer is the bare title, so no separator trails behind it.
    EXPECT_EQ(VoiceSampleCopy::footer("Weekly sync", std::nullopt), "Weekly sync");
    const std::string footer = VoiceSampleCopy::footer("Weekly sync", "Tuesday");
    EXPECT_LT(footer.find("Weekly sync"), footer.find("Tuesday"));
    EXPECT_EQ(RecordingCopy::start(), Strings::localized("menubar.recording.start", "t"));
}

TEST(SettingsCopy, RecognisesTheDuplicateNameFailureWhateverTheName)
{
    // Recognition works on the finished message, so the name must not disturb it. The samples
    // cover a single letter, text outside ASCII, quotation marks and a name that looks like a
    // format placeholder.
    for (const std::string name : {"S", "Sales", "Ünïcödé 名前", "%@", "“quoted”"})
        EXPECT_TRUE(SettingsCopy::isGroupsDuplicate(SettingsCopy::groupsDuplicate(name))) << name;
    // An empty name leaves nothing in the slot, and such a message does not count as the duplicate
    // failure.
    EXPECT_FALSE(SettingsCopy::isGroupsDuplicate(SettingsCopy::groupsDuplicate("")));
    EXPECT_FALSE(SettingsCopy::isGroupsDuplicate(SettingsCopy::groupsFailureSave()));
    EXPECT_FALSE(SettingsCopy::isGroupsDuplicate(""));

    // A catalogue text without the placeholder recognises nothing.
    const std::string_view marker = "\xEF\xBF\xBC";
    // The marker shows where the name goes. A template without it matches nothing, not even a text
    // identical to it.
    EXPECT_FALSE(fillsTemplate("A group has that name.", marker, "A group has that name."));
    EXPECT_FALSE(fillsTemplate("A group has that name.", marker, "A group has that name. Sales"));
    // The text must start with "Group " and end with " exists", with at least one byte between.
    // Here "é" fills the gap; in the next case nothing does.
    EXPECT_TRUE(fillsTemplate("Group \xEF\xBF\xBC exists", marker, "Group é exists"));
    EXPECT_FALSE(fillsTemplate("Group \xEF\xBF\xBC exists", marker, "Group  exists"));

    const std::string ports = SettingsCopy::mcpPortsFailure(3927, 3936);
    EXPECT_LT(ports.find("3927"), ports.find("3936"));
}

TEST(ShareDraftCopy, TheMinutesMetaLineJoinsThePartsItHas)
{
    // A fixed instant keeps the input stable, while the expected date comes from the formatter, so
    // the test does not depend on locale or time zone.
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(1'773'000'000));
    const std::string date = abbreviatedDate(start);
    ASSERT_FALSE(date.empty());
    // A duration under one minute adds no part. With no date and no attendees either, the result
    // is nullopt rather than an empty line.
    EXPECT_EQ(ShareDraftCopy::minutesMeta(std::nullopt, 59, {}), std::nullopt);
    EXPECT_EQ(ShareDraftCopy::minutesMeta(start, 59, {}), date);
    // At 60 seconds the duration appears, joined to the date by a middle dot. Parts that are
    // absent bring no separator, as the lines with attendees alone show.
    EXPECT_EQ(ShareDraftCopy::minutesMeta(start, 60, {}), date + " \u00B7 " + abbreviatedHoursAndMinutes(60));
    EXPECT_EQ(ShareDraftCopy::minutesMeta(std::nullopt, 0, {"Ana", "Ben", "Cy"}), conjunctionList({"Ana", "Ben", "Cy"}));
    EXPECT_EQ(ShareDraftCopy::minutesMeta(std::nullopt, 0, {"Ana"}), "Ana");

    const std::string oneMinute = abbreviatedHoursAndMinutes(60);
    EXPECT_NE(oneMinute.find('1'), std::string::npos);
    // A whole hour shows no zero minutes, so it equals the plain hour span. At 3660 seconds that
    // hour text is still there, and below one minute the result is empty, which is what lets the
    // meta line leave it out.
    EXPECT_EQ(abbreviatedHoursAndMinutes(3600), abbreviatedTimeSpan(3600, TimeUnit::hour));
    const std::string hourAndMinute = abbreviatedHoursAndMinutes(3660);
    EXPECT_NE(hourAndMinute.find(abbreviatedTimeSpan(3600, TimeUnit::hour)), std::string::npos);
    EXPECT_EQ(abbreviatedHoursAndMinutes(59), "");

    const MinutesLabels labels = ShareDraftCopy::minutesHeadings();
    // The fields are positional: attendees, decisions, actions, questions. Swapping two headings
    // would compile, as all are text, but fail here.
    EXPECT_EQ(labels, (MinutesLabels{ShareDraftCopy::minutesAttendees(), ShareDraftCopy::minutesDecisions(),
                                     ShareDraftCopy::minutesActions(), ShareDraftCopy::minutesQuestions()}));
}

TEST(SummaryCopy, EmptySectionsHaveTheirOwnTextExceptTopics)
{
    // Topics have no text for the empty state, so callers must handle nullopt.
    EXPECT_EQ(SummaryCopy::emptySection(SummarySection::topics), std::nullopt);
    std::set<std::string> texts;
    for (const auto section : {SummarySection::decisions, SummarySection::actions, SummarySection::questions}) {
        const auto text = SummaryCopy::emptySection(section);
        // The assertion stops the test before a missing text is dereferenced.
        ASSERT_TRUE(text);
        texts.insert(*text);
    }
    EXPECT_EQ(texts.size(), 3u);
    const std::string keyPoints = SummaryCopy::keyPointCount(2, 9);
    EXPECT_LT(keyPoints.find('2'), keyPoints.find('9'));
}

} // namespace
} // namespace vellumo::ui
