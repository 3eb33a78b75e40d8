/*
 * Checks how meetings are grouped into recurring series by title, and how the spacing of their
 * start times becomes a cadence. The helpers turn day offsets from one fixed date into time
 * points, so no test depends on the current clock. Title keys and cadences are first tested alone
 * through tables, then detect is tested as a whole: titles without a key drop out, the rest are
 * grouped, sorted by latest meeting and cut to a limit.
 */
#include "queries/MeetingSeries.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace vellumo;
using Cadence = MeetingSeries::Cadence;
using Input = MeetingSeries::Input;

namespace {

const MeetingSeries::Date epoch = std::chrono::sys_days{std::chrono::year{2025} / 3 / 1};

MeetingSeries::Date day(double days)
{
    // Fractions of a day are needed for the cadence boundaries: 2.5 becomes 216000 seconds. The
    // cast from floating-point seconds to clock ticks must be explicit. Equal offsets give equal
    // time points, so expected values can be compared exactly.
    return epoch + std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(days * 86400.0));
}

Input meeting(std::string id, double startDay, std::optional<std::string> title)
{
    return Input{std::move(id), day(startDay), std::move(title)};
}

} // namespace

TEST(MeetingSeriesKey, NormalisesTitlesAndDropsTrailingDatesAndNumbers)
{
    struct Case {
        const char* title;
        std::optional<std::string> key;
    };
    // Only trailing numbers and dates go: "Q3 planning 2024" loses 2024, while the leading 2024 in
    // "2024 review" stays. "5a" is not a pure number and is kept. "1:1" splits into two numbers,
    // both are dropped, and nothing is left to form a key.
    const Case cases[] = {
        {"Weekly Sync – 12 March", "weekly sync"},
        {"weekly sync (19 Mar)", "weekly sync"},
        {"WEEKLY-SYNC!!! 2025-03-26", "weekly sync"},
        {"Q3 planning 2024", "q3 planning"},
        {"2024 review", "2024 review"},
        {"Sync 5a", "sync 5a"},
        {"Sprint 12 review", "sprint 12 review"},
        {"March planning", "march planning"},  // a month word only goes at the end
        {"Planning may", "planning"},
        {"Budget sept 2024", "budget"},
        {"Équipe Réunion", "équipe réunion"},  // lower-casing beyond ASCII
        {"Café\u0301 ☕ chat 🎉", "café\u0301 chat"}, // a combining mark stays with its letter; emoji split words
        {"Standup ٣", "standup"},            // numbers of any script are numbers
        {"1:1", std::nullopt},
        {"March 2024", std::nullopt},
        {"2024-03-12", std::nullopt},
        {"---", std::nullopt},
        {"   ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MeetingSeries::key(c.title), c.key) << c.title;
}

TEST(MeetingSeriesCadence, MedianGapMapsToCadenceWithBoundariesGoingToTheLongerOne)
{
    struct Case {
        std::vector<double> startsNewestFirst; // in days
        Cadence cadence;
    };
    // A start less than two entries long has no gap, hence once. With an even number of gaps the
    // median is the mean of the middle two: 1 and 30 give 15.5, biweekly, though alone they would
    // be daily and monthly. For 7, 7 and 30 the mean of about 14.7 would be biweekly, but the
    // median stays weekly.
    const Case cases[] = {
        {{}, Cadence::once},
        {{5}, Cadence::once},
        {{3, 3}, Cadence::daily},           // same start: a gap of 0
        {{1, 0}, Cadence::daily},
        {{2.4999, 0}, Cadence::daily},
        {{2.5, 0}, Cadence::weekly},
        {{7, 0}, Cadence::weekly},
        {{9, 0}, Cadence::biweekly},
        {{14, 0}, Cadence::biweekly},
        {{17, 0}, Cadence::monthly},
        {{37.9, 0}, Cadence::monthly},
        {{38, 0}, Cadence::irregular},
        {{120, 0}, Cadence::irregular},
        {{31, 30, 0}, Cadence::biweekly},    // gaps 1 and 30: median 15.5
        {{44, 37, 30, 0}, Cadence::weekly},  // gaps 7, 7, 30: median 7
    };
    for (const Case& c : cases) {
        std::vector<MeetingSeries::Date> dates;
        for (double d : c.startsNewestFirst)
            dates.push_back(day(d));
        EXPECT_EQ(MeetingSeries::cadence(dates), c.cadence) << ::testing::PrintToString(c.startsNewestFirst);
    }
}

TEST(MeetingSeriesDetect, EmptyInputOrZeroLimitGivesNothing)
{
    EXPECT_TRUE(MeetingSeries::detect({}, 40).empty());
    EXPECT_TRUE(MeetingSeries::detect({meeting("a", 0, "Weekly sync")}, 0).empty());
}

TEST(MeetingSeriesDetect, TitlesWithoutKeyBelongToNoSeries)
{
    auto series = MeetingSeries::detect({meeting("a", 0, std::nullopt), meeting("b", 1, ""), meeting("c", 2, "  "),
                                         meeting("d", 3, "---"), meeting("e", 4, "1:1"), meeting("f", 5, "March 2024"),
                                         meeting("g", 6, "2024-03-12"), meeting("h", 7, "Design review")},
                                        40);
    // An assertion that ends the test here keeps series[0] from being read out of an empty result.
    ASSERT_EQ(series.size(), 1u);
    // The extra parentheses keep the commas inside the braces from being taken as macro argument
    // separators.
    EXPECT_EQ(series[0],
              (MeetingSeries::Series{"design review", "Design review", {"h"}, Cadence::once, day(7)}));
}

TEST(MeetingSeriesDetect, GroupsByKeyNamesAfterNewestAndOrdersMembersNewestFirst)
{
    // The two sprint titles stay apart because their numbers are not at the end, whereas the
    // trailing dates of the weekly titles are dropped and both share one key.
    auto series = MeetingSeries::detect({meeting("old", 0, "Weekly Sync 12 March"), meeting("new", 7, "weekly sync – 19 mar"),
                                         meeting("s12", 1, "Sprint 12 review"), meeting("s13", 8, "Sprint 13 review")},
                                        40);
    ASSERT_EQ(series.size(), 3u);
    EXPECT_EQ(series[0], (MeetingSeries::Series{"sprint 13 review", "Sprint 13 review", {"s13"}, Cadence::once, day(8)}));
    EXPECT_EQ(series[1], (MeetingSeries::Series{"weekly sync", "weekly sync – 19 mar", {"new", "old"}, Cadence::weekly, day(7)}));
    EXPECT_EQ(series[2], (MeetingSeries::Series{"sprint 12 review", "Sprint 12 review", {"s12"}, Cadence::once, day(1)}));
}

TEST(MeetingSeriesDetect, EqualStartsKeepGivenOrderAndEqualLatestOrdersById)
{
    // Members started at the same instant: the first given names the series.
    auto series = MeetingSeries::detect({meeting("b1", 3, "Beta Sync"), meeting("a1", 3, "alpha sync #2"),
                                         meeting("b2", 3, "beta sync!"), meeting("a2", 1, "Alpha sync")},
                                        40);
    // Both series are latest on day 3, so the id decides and "alpha sync" comes first although a
    // beta meeting was given first.
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].id, "alpha sync");
    EXPECT_EQ(series[0].name, "alpha sync #2");
    EXPECT_EQ(series[0].meetingIDs, (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(series[1].id, "beta sync");
    EXPECT_EQ(series[1].name, "Beta Sync");
    EXPECT_EQ(series[1].meetingIDs, (std::vector<std::string>{"b1", "b2"}));
    // b1 and b2 start together, so their only gap is 0, which counts as daily.
    EXPECT_EQ(series[1].cadence, Cadence::daily);

    // The result does not depend on the order of the input.
    auto reversed = MeetingSeries::detect({meeting("a2", 1, "Alpha sync"), meeting("a1", 3, "alpha sync #2"),
                                           meeting("b1", 3, "Beta Sync"), meeting("b2", 3, "beta sync!")},
                                          40);
    ASSERT_EQ(reversed.size(), 2u);
    EXPECT_EQ(reversed[0].id, "alpha sync");
    EXPECT_EQ(reversed[1].id, "beta sync");
}

TEST(MeetingSeriesDetect, LimitLeavesOutTheSeriesWithTheOldestNewestMeeting)
{
    std::vector<Input> inputs;
    // Letters make the keys distinct; a trailing number would be dropped and merge all 41 meetings
    // under "topic". The second letter changes after 26: i = 26 gives "Topic ab", i = 40 gives
    // "Topic ob". Starts fall from day 100 to day 60, so m40 is the oldest.
    for (int i = 0; i < 41; ++i)
        inputs.push_back(meeting("m" + std::to_string(i), 100 - i, "Topic " + std::string(1, static_cast<char>('a' + i % 26)) +
                                                                         std::string(1, static_cast<char>('a' + i / 26))));
    auto series = MeetingSeries::detect(inputs, 40);
    ASSERT_EQ(series.size(), 40u);
    for (const auto& one : series)
        EXPECT_NE(one.meetingIDs.front(), "m40");
    // The front and back show that the cut is made after sorting newest first: m0 is on day 100,
    // m39 on day 61.
    EXPECT_EQ(series.front().meetingIDs.front(), "m0");
    EXPECT_EQ(series.back().meetingIDs.front(), "m39");
}
