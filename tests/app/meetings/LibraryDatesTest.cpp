#include "LibraryTestSupport.h"
#include "library/DateFormatter.h"
#include "meetings/DayRange.h"
#include "meetings/MeetingDay.h"
#include "meetings/MeetingHeadline.h"
#include "meetings/MonthGrid.h"

#include <gtest/gtest.h>

using namespace vellumo;
using namespace vellumo::test;
using namespace std::chrono_literals;

namespace {

TEST(DayRange, WholeDaysInEitherOrderAndAcrossAShortDay)
{
    const Calendar calendar = berlin();
    const DateRange one = DayRange::wholeDays(at("2026-03-12T15:00:00+01:00"), at("2026-03-12T09:00:00+01:00"), calendar);
    EXPECT_EQ(one, (DateRange{at("2026-03-12T00:00:00+01:00"), at("2026-03-12T23:59:59+01:00")}));
    const SystemTime a = at("2026-03-28T10:00:00+01:00"), b = at("2026-03-29T10:00:00+02:00");
    EXPECT_EQ(DayRange::wholeDays(a, b, calendar), DayRange::wholeDays(b, a, calendar));
    EXPECT_EQ(DayRange::wholeDays(a, b, calendar).upperBound, at("2026-03-29T23:59:59+02:00"));
}

struct LabelCase {
    const char* name;
    const char* first;
    const char* last;
    const char* english;
    const char* german;
};

class DayRangeLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(DayRangeLabels, InTheLocalesArrangement)
{
    const LabelCase& c = GetParam();
    const Calendar calendar = berlin();
    const SystemTime now = at("2026-06-15T12:00:00+02:00");
    EXPECT_EQ(DayRange::label(at(c.first), at(c.last), now, calendar, enUS), c.english);
    EXPECT_EQ(DayRange::label(at(c.last), at(c.first), now, calendar, deDE), c.german);
}

// ICU's range patterns: thin spaces around the dash where the ends differ in more than the day.
#define THIN_DASH "\u2009\u2013\u2009"
const LabelCase labelCases[] = {
    {"oneDayThisYear", "2026-03-12T10:00:00+01:00", "2026-03-12T18:00:00+01:00", "Mar 12", "12. März"},
    // The month is written once, where the locale writes it ("12 – Mar 15" used to be shown).
    {"sameMonthThisYear", "2026-03-12T10:00:00+01:00", "2026-03-15T10:00:00+01:00", "Mar 12" THIN_DASH "15", "12.\u201315. März"},
    {"firstDaysOfDecember", "2026-12-01T10:00:00+01:00", "2026-12-05T10:00:00+01:00", "Dec 1" THIN_DASH "5", "1.\u20135. Dez."},
    {"twoMonthsThisYear", "2026-02-28T10:00:00+01:00", "2026-03-03T10:00:00+01:00", "Feb 28" THIN_DASH "Mar 3",
     "28. Feb." THIN_DASH "3. März"},
    {"acrossTheYear", "2025-12-30T10:00:00+01:00", "2026-01-02T10:00:00+01:00", "Dec 30, 2025" THIN_DASH "Jan 2, 2026",
     "30. Dez. 2025" THIN_DASH "2. Jan. 2026"},
    {"oneDayEarlierYear", "2025-03-12T10:00:00+01:00", "2025-03-12T11:00:00+01:00", "Mar 12, 2025", "12. März 2025"},
    {"sameMonthEarlierYear", "2025-03-12T10:00:00+01:00", "2025-03-15T11:00:00+01:00", "Mar 12" THIN_DASH "15, 2025",
     "12.\u201315. März 2025"},
    {"twoMonthsEarlierYear", "2025-02-28T10:00:00+01:00", "2025-03-03T11:00:00+01:00", "Feb 28" THIN_DASH "Mar 3, 2025",
     "28. Feb." THIN_DASH "3. März 2025"},
    // The day is the calendar's: 23:30 in Berlin is already the next day's.
    {"dayOfTheCalendarsZone", "2026-03-11T23:30:00+00:00", "2026-03-11T23:45:00+00:00", "Mar 12", "12. März"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DayRangeLabels, ::testing::ValuesIn(labelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MeetingDay, HeadingsForTodayYesterdayAndOtherDays)
{
    const Calendar calendar = berlin();
    // "Now" is the day after the spring change, so yesterday is a 23-hour day.
    const SystemTime now = at("2026-03-30T08:00:00+02:00");
    struct Case {
        const char* date;
        const char* english;
        const char* german;
    } cases[] = {
        {"2026-03-30T00:00:00+02:00", "Today", "Today"},
        {"2026-03-29T23:59:00+02:00", "Yesterday", "Yesterday"},
        {"2026-03-29T00:00:00+01:00", "Yesterday", "Yesterday"},
        {"2026-03-28T23:59:00+01:00", "Sat Mar 28", "Sa 28. März"},
        {"2026-04-02T10:00:00+02:00", "Thu Apr 2", "Do 2. Apr."},
        {"2025-03-12T10:00:00+01:00", "Wed Mar 12", "Mi 12. März"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MeetingDay::heading(at(c.date), now, calendar, enUS), c.english) << c.date;
        // The day words come from the string catalogue's language, the date forms from the locale.
        EXPECT_EQ(MeetingDay::heading(at(c.date), now, calendar, deDE), c.german) << c.date;
    }
    EXPECT_EQ(MeetingDay::unknownHeading(), "Unknown date");
}

TEST(MeetingDay, DaysWithMeetingsOfAMonth)
{
    const Calendar calendar = berlin();
    auto row = [](std::optional<SystemTime> start) {
        MeetingListItem item;
        item.startedAt = start;
        return item;
    };
    std::vector<MeetingListItem> rows = {
        row(at("2026-03-31T23:59:59+02:00")), // last instant of the month's last day
        row(at("2026-04-01T00:00:00+02:00")), // first instant of the next month
        row(at("2026-03-10T09:00:00+01:00")),
        row(at("2026-03-10T17:00:00+01:00")),
        row(std::nullopt),
        row(at("2026-02-28T23:00:00+00:00")), // 1 March in Berlin
    };
    const auto days = MeetingDay::daysWithMeetings(rows, at("2026-03-15T12:00:00+01:00"), calendar);
    EXPECT_EQ(days, (std::set<SystemTime>{at("2026-03-01T00:00:00+01:00"), at("2026-03-10T00:00:00+01:00"),
                                          at("2026-03-31T00:00:00+02:00")}));
    const DateRange march = MeetingDay::monthRange(at("2026-03-31T20:00:00+02:00"), calendar);
    EXPECT_EQ(march.lowerBound, at("2026-03-01T00:00:00+01:00"));
    EXPECT_LT(march.upperBound, at("2026-04-01T00:00:00+02:00"));
    EXPECT_GT(march.upperBound, at("2026-03-31T23:59:59+02:00"));

    Session undated;
    EXPECT_FALSE(MeetingDay::day(undated, calendar));
    Session late;
    late.startedAt = at("2026-03-29T23:30:00+02:00");
    EXPECT_EQ(MeetingDay::day(late, calendar), at("2026-03-29T00:00:00+01:00"));
}

TEST(MeetingHeadline, DateAndDetailLines)
{
    const Calendar calendar = berlin();
    const SystemTime now = at("2026-03-12T18:00:00+01:00");
    // The time on the locale's clock, as the list shows it.
    EXPECT_EQ(MeetingHeadline::dateLine(at("2026-03-12T14:05:00+01:00"), now, calendar, enUS), "Today 2:05\u202FPM");
    EXPECT_EQ(MeetingHeadline::dateLine(at("2026-03-10T09:30:00+01:00"), now, calendar, enUS), "Tue Mar 10 9:30\u202FAM");
    EXPECT_EQ(MeetingHeadline::dateLine(at("2026-03-10T09:30:00+01:00"), now, calendar, deDE), "Di 10. März 09:30");
    EXPECT_FALSE(MeetingHeadline::dateLine(std::nullopt, now, calendar, enUS));

    EXPECT_EQ(MeetingHeadline::detailLine(std::string("Today 14:05"), "1:02:05", std::string("English")),
              "Today 14:05 · 1:02:05 · Spoken in English");
    EXPECT_EQ(MeetingHeadline::detailLine(std::string("Today 14:05"), "12:00", std::nullopt), "Today 14:05 · 12:00");
    EXPECT_EQ(MeetingHeadline::detailLine(std::nullopt, "12:00", std::nullopt), "12:00");
    EXPECT_EQ(MeetingHeadline::detailLine(std::nullopt, "12:00", std::string("German")), "12:00 · Spoken in German");
}

struct GridCase {
    const char* name;
    const char* date;
    int firstWeekday;
    int leading;
    int inMonth;
    const char* firstCell;
};

class MonthGridCases : public ::testing::TestWithParam<GridCase> {};

TEST_P(MonthGridCases, SixWeeksFromTheFirstWeekday)
{
    const GridCase& c = GetParam();
    const Calendar calendar = berlin(c.firstWeekday);
    const MonthGrid grid(at(c.date), calendar, enUS);
    ASSERT_EQ(grid.days.size(), 42u);
    int leading = 0;
    while (!grid.days[static_cast<std::size_t>(leading)].isInMonth)
        ++leading;
    EXPECT_EQ(leading, c.leading);
    const auto inMonth = std::count_if(grid.days.begin(), grid.days.end(), [](const MonthGrid::Day& d) { return d.isInMonth; });
    EXPECT_EQ(inMonth, c.inMonth);
    // In-month cells are one run; trailing cells are the rest.
    for (int i = leading; i < leading + c.inMonth; ++i)
        EXPECT_TRUE(grid.days[static_cast<std::size_t>(i)].isInMonth) << i;
    EXPECT_EQ(grid.days.front().date, at(c.firstCell));
    for (std::size_t i = 0; i < grid.days.size(); ++i) {
        // Every cell is the start of its own day, daylight-saving changes included, and weeks start on the first weekday.
        EXPECT_EQ(calendar.startOfDay(grid.days[i].date), grid.days[i].date) << i;
        if (i > 0) {
            EXPECT_EQ(calendar.addingDays(grid.days[i - 1].date, 1), grid.days[i].date) << i;
        }
        if (i % 7 == 0) {
            EXPECT_EQ(calendar.weekday(grid.days[i].date), c.firstWeekday) << i;
        }
    }
    // Any instant of the month gives the same page.
    EXPECT_EQ(MonthGrid(grid.month, calendar, enUS), grid);
    EXPECT_EQ(MonthGrid(calendar.startOfNextMonth(grid.month) - 1s, calendar, enUS), grid);
}

const GridCase gridCases[] = {
    {"februaryFromSunday", "2026-02-14T12:00:00+01:00", 1, 0, 28, "2026-02-01T00:00:00+01:00"},
    {"februaryFromMonday", "2026-02-14T12:00:00+01:00", 2, 6, 28, "2026-01-26T00:00:00+01:00"},
    {"augustFromSunday", "2026-08-31T21:00:00+02:00", 1, 6, 31, "2026-07-26T00:00:00+02:00"},
    {"leapFebruaryFromMonday", "2028-02-29T23:00:00+01:00", 2, 1, 29, "2028-01-31T00:00:00+01:00"},
    {"springChangeFromMonday", "2026-03-29T12:00:00+02:00", 2, 6, 31, "2026-02-23T00:00:00+01:00"},
    {"autumnChangeFromSunday", "2026-10-01T00:00:00+02:00", 1, 4, 31, "2026-09-27T00:00:00+02:00"},
};

INSTANTIATE_TEST_SUITE_P(Cases, MonthGridCases, ::testing::ValuesIn(gridCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MonthGrid, TitleAndWeekdayNamesInTheLocale)
{
    const MonthGrid monday(at("2026-12-24T12:00:00+01:00"), berlin(2), enUS);
    EXPECT_EQ(monday.title, "December 2026");
    EXPECT_EQ(monday.weekdaySymbols, (std::vector<std::string>{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
    const MonthGrid sunday(at("2026-12-24T12:00:00+01:00"), berlin(1), deDE);
    EXPECT_EQ(sunday.title, "Dezember 2026");
    EXPECT_EQ(sunday.weekdaySymbols, (std::vector<std::string>{"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"}));
}

} // namespace
