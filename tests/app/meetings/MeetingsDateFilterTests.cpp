#include "meetings/MeetingsDateFilter.h"

#include "meetings/MeetingsCopy.h"

#include "library/DateFormatter.h"

#include <gtest/gtest.h>

namespace vellumo {
namespace {

SystemTime instant(const char* iso) { return *Iso8601::parse(iso); }

MeetingListItem calendarRow(std::string id, const char* start, std::optional<std::string> group = {})
{
    MeetingListItem row;
    row.id = std::move(id);
    if (start) row.startedAt = instant(start);
    if (group) row.group = NamedFiling{NamedFiling::By::user, *group, *group};
    return row;
}

const std::vector<MeetingListItem> items{
    calendarRow("a", "2025-03-20T10:00:00Z", "g1"), calendarRow("b", "2025-03-12T10:00:00Z", "g2"),
    calendarRow("c", "2025-03-05T09:00:00Z", "g1"), calendarRow("d", "2025-02-28T09:00:00Z"), calendarRow("e", nullptr, "g1"),
};

std::vector<std::string> selectedDays(const std::vector<MeetingsDateFilter::Cell>& cells)
{
    std::vector<std::string> days;
    for (const auto& cell : cells)
        if (cell.isSelected) days.push_back(Iso8601::format(cell.date).substr(0, 10));
    return days;
}

TEST(MeetingsDateFilter, TheGridStartsOnTheLocalesFirstWeekdayAndHoldsSixWeeks)
{
    struct Case {
        const char* locale;
        const char* firstCell; // of March 2025, which begins on a Saturday
        const char* firstSymbol;
    };
    for (const auto& c : {Case{"en-US", "2025-02-23", "Sun"}, Case{"en-GB", "2025-02-24", "Mon"},
                          Case{"de-DE", "2025-02-24", "Mo"}, Case{"fr-FR", "2025-02-24", "lun."}}) {
        const Calendar calendar("UTC", Calendar::current(c.locale).firstWeekday());
        MeetingsDateFilter filter(calendar, c.locale, instant("2025-03-14T12:00:00Z"));
        const auto grid = filter.grid();
        ASSERT_EQ(grid.days.size(), 42u) << c.locale;
        EXPECT_EQ(Iso8601::format(grid.days.front().date).substr(0, 10), c.firstCell) << c.locale;
        EXPECT_EQ(grid.weekdaySymbols.front(), c.firstSymbol) << c.locale;
        const auto cells = filter.cells(items, instant("2025-03-14T12:00:00Z"));
        int inMonth = 0;
        for (const auto& cell : cells) inMonth += cell.isInMonth;
        EXPECT_EQ(inMonth, 31) << c.locale;
    }
    EXPECT_EQ(Calendar::current("en-US").firstWeekday(), 1);
    EXPECT_EQ(Calendar::current("de-DE").firstWeekday(), 2);
}

TEST(MeetingsDateFilter, CellsMarkTodayRecordingsInTheMonthAndThePickedSpan)
{
    MeetingsDateFilter filter(Calendar("UTC", 2), "en-GB", instant("2025-03-14T12:00:00Z"));
    filter.pick(instant("2025-03-03T00:00:00Z"));
    filter.pick(instant("2025-02-25T00:00:00Z")); // a day of the previous month, picked second
    const auto cells = filter.cells(items, instant("2025-03-14T12:00:00Z"));
    EXPECT_EQ(selectedDays(cells), (std::vector<std::string>{"2025-02-25", "2025-02-26", "2025-02-27", "2025-02-28",
                                                             "2025-03-01", "2025-03-02", "2025-03-03"}));
    std::vector<std::string> today, recorded;
    for (const auto& cell : cells) {
        if (cell.isToday) today.push_back(cell.number);
        if (cell.hasRecording) recorded.push_back(cell.number);
    }
    EXPECT_EQ(today, std::vector<std::string>{"14"});
    // The 28 February meeting lies in a neighbouring month's cell: no dot there.
    EXPECT_EQ(recorded, (std::vector<std::string>{"5", "12", "20"}));
    const auto& fifth = *std::find_if(cells.begin(), cells.end(), [](const auto& c) { return c.number == "5" && c.isInMonth; });
    EXPECT_EQ(fifth.accessibleValue, ui::MeetingsFilterCopy::hasRecording());
    EXPECT_NE(fifth.accessibleName.find("2025"), std::string::npos);
    const auto& first = *std::find_if(cells.begin(), cells.end(), [](const auto& c) { return c.number == "1" && c.isInMonth; });
    EXPECT_EQ(first.accessibleValue, ui::MeetingsFilterCopy::selected());

    // Today outside the 42 cells: no ring anywhere.
    filter.stepMonth(2);
    for (const auto& cell : filter.cells(items, instant("2025-03-14T12:00:00Z"))) EXPECT_FALSE(cell.isToday);
}

TEST(MeetingsDateFilter, PicksStartEndAndRestartSpansInClickOrder)
{
    MeetingsDateFilter filter(Calendar("UTC", 2), "en-GB", instant("2025-03-14T12:00:00Z"));
    const auto day = [](const char* d) { return instant(d); };
    EXPECT_EQ(filter.apply(), std::nullopt);
    struct Step {
        const char* click;
        std::optional<MeetingsDateFilter::Applied> applied;
    };
    const std::vector<Step> steps{
        {"2025-03-20T00:00:00Z", MeetingsDateFilter::Applied{day("2025-03-20T00:00:00Z"), day("2025-03-20T00:00:00Z")}},
        {"2025-03-05T00:00:00Z", MeetingsDateFilter::Applied{day("2025-03-20T00:00:00Z"), day("2025-03-05T00:00:00Z")}},
        {"2025-03-10T00:00:00Z", MeetingsDateFilter::Applied{day("2025-03-10T00:00:00Z"), day("2025-03-10T00:00:00Z")}},
        {"2025-03-10T00:00:00Z", MeetingsDateFilter::Applied{day("2025-03-10T00:00:00Z"), day("2025-03-10T00:00:00Z")}},
    };
    for (const auto& step : steps) {
        filter.pick(day(step.click));
        EXPECT_EQ(filter.apply(), step.applied) << step.click;
    }
    EXPECT_TRUE(filter.lastDay()); // the same day twice: both ends set, the next click starts again

    // The span 20th → 5th covers the 5th to the 20th; the count follows the group, not the search.
    filter.open(MeetingsDateFilter::Applied{day("2025-03-20T00:00:00Z"), day("2025-03-05T00:00:00Z")},
                day("2025-06-01T00:00:00Z"));
    EXPECT_EQ(filter.matchedCount(items, std::nullopt), 3);
    EXPECT_EQ(filter.matchedCount(items, "g1"), 2);
    const std::string footer = filter.footer(items, "g1");
    EXPECT_NE(footer.find("2025"), std::string::npos) << footer;
    EXPECT_NE(footer.find("2 meetings"), std::string::npos) << footer;
    // Reopened on the applied first day's month, with both ends picked: a click starts anew.
    EXPECT_EQ(filter.grid().title, "March 2025");
    filter.pick(day("2025-03-07T00:00:00Z"));
    EXPECT_FALSE(filter.lastDay());
    filter.clear();
    EXPECT_EQ(filter.footer(items, std::nullopt), "");
    EXPECT_EQ(filter.apply(), std::nullopt);
}

TEST(MeetingsDateFilter, MonthStepsUseCalendarArithmeticAndTheTodayMonthOpensWithoutARange)
{
    MeetingsDateFilter filter(Calendar("UTC", 2), "en-GB", instant("2025-01-31T12:00:00Z"));
    filter.open(std::nullopt, instant("2025-01-31T12:00:00Z"));
    const std::vector<std::pair<int, const char*>> steps{{1, "February 2025"}, {1, "March 2025"}, {-3, "December 2024"}};
    for (const auto& [months, title] : steps) {
        filter.stepMonth(months);
        EXPECT_EQ(filter.grid().title, title);
    }
}

TEST(MeetingsDateFilter, ThePillNamesTheAppliedRangeOrAllDatesWithTheListsCount)
{
    const Calendar calendar("UTC", 2);
    const auto now = instant("2025-03-14T12:00:00Z");
    const std::string all = MeetingsDateFilter::pillText(std::nullopt, 12, now, calendar, "en-GB");
    EXPECT_NE(all.find(ui::MeetingsFilterCopy::allDates()), std::string::npos);
    EXPECT_NE(all.find("12"), std::string::npos);
    const std::string range = MeetingsDateFilter::pillText(
        MeetingsDateFilter::Applied{instant("2025-03-15T00:00:00Z"), instant("2025-03-12T00:00:00Z")}, 3, now, calendar, "en-GB");
    EXPECT_EQ(range.find("2025"), std::string::npos) << range; // this year: no year
    EXPECT_NE(range.find("12"), std::string::npos) << range;
}

} // namespace
} // namespace vellumo
