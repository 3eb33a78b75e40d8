/*
 * Holds a date range while it is being picked in a calendar and turns it into cells, a count and a
 * footer. `open` loads the applied range, `pick` and `clear` change the two days, and `apply`
 * hands back the pair for the caller to store. The picks stay in click order; the functions that
 * need a span go through `pickedSpan`, which fills in a missing second day with the first. The
 * month shown moves separately, by `open` and `stepMonth`.
 */
#include "meetings/MeetingsDateFilter.h"

#include "meetings/MeetingsCopy.h"

#include "Strings.h"
#include "library/DateFormatter.h"
#include "meetings/DayRange.h"
#include "meetings/MeetingDay.h"
#include "meetings/MeetingListFilter.h"

namespace vellumo {

// `displayedMonth_` is an instant inside the month to show, not its first day; here it is `now`
// itself.
MeetingsDateFilter::MeetingsDateFilter(Calendar calendar, std::string localeTag, SystemTime now)
    : calendar_(std::move(calendar)), localeTag_(std::move(localeTag)), displayedMonth_(now)
{
}

void MeetingsDateFilter::open(const std::optional<Applied>& applied, SystemTime now)
{
    firstDay_ = applied ? std::optional(applied->first) : std::nullopt;
    lastDay_ = applied ? std::optional(applied->last) : std::nullopt;
    // A range that crosses months opens on the month of `first`, which is the day clicked first
    // and so may be the later one.
    displayedMonth_ = applied ? applied->first : now;
}

void MeetingsDateFilter::pick(SystemTime day)
{
    // Clicks on the 10th, 15th and 20th give: 10 open, then 10 to 15, then a new span open at 20.
    // Clicking the 10th twice gives a finished span of one day.
    if (!firstDay_ || lastDay_) {
        firstDay_ = day;
        lastDay_.reset();
    } else {
        lastDay_ = day;
    }
}

void MeetingsDateFilter::stepMonth(int months) { displayedMonth_ = calendar_.addingMonths(displayedMonth_, months); }

std::optional<MeetingsDateFilter::Applied> MeetingsDateFilter::apply() const
{
    if (!firstDay_) return std::nullopt;
    // One click is enough to apply: a single pick on the 10th is returned as 10 to 10.
    return Applied{*firstDay_, lastDay_.value_or(*firstDay_)};
}

void MeetingsDateFilter::clear()
{
    firstDay_.reset();
    lastDay_.reset();
}

std::optional<DateRange> MeetingsDateFilter::pickedSpan() const
{
    if (!firstDay_) return std::nullopt;
    return DayRange::wholeDays(*firstDay_, lastDay_.value_or(*firstDay_), calendar_);
}

std::vector<MeetingsDateFilter::Cell> MeetingsDateFilter::cells(const std::vector<MeetingListItem>& allItems,
                                                                SystemTime now) const
{
    const MonthGrid page = grid();
    // Worked out once for the page, so each cell below costs a lookup and not a pass over the
    // list.
    const auto withRecordings = MeetingDay::daysWithMeetings(allItems, displayedMonth_, calendar_);
    const auto span = pickedSpan();
    const SystemTime today = calendar_.startOfDay(now);
    const DateFormatter number("d", calendar_, localeTag_);
    const DateFormatter spoken("EEEEdMMMMy", calendar_, localeTag_);
    std::vector<Cell> cells;
    cells.reserve(page.days.size());
    for (const auto& day : page.days) {
        Cell cell;
        cell.date = day.date;
        cell.number = number.format(day.date);
        cell.accessibleName = spoken.format(day.date);
        cell.isInMonth = day.isInMonth;
        cell.isToday = calendar_.startOfDay(day.date) == today;
        // Looks the cell's date up as an exact key, so the grid and `daysWithMeetings` have to
        // name a day by the same instant.
        cell.hasRecording = withRecordings.count(day.date) > 0;
        cell.isSelected = span && DayRange::contains(*span, day.date);
        std::string value;
        // Adds the separator only between marks: today with a recording, not selected, reads as
        // two texts joined by one ", ", and a day with no marks leaves the value empty.
        const auto mark = [&value](bool on, const std::string& text) {
            if (!on) return;
            if (!value.empty()) value += ", ";
            value += text;
        };
        mark(cell.isToday, ui::MeetingsFilterCopy::today());
        mark(cell.hasRecording, ui::MeetingsFilterCopy::hasRecording());
        mark(cell.isSelected, ui::MeetingsFilterCopy::selected());
        cell.accessibleValue = std::move(value);
        cells.push_back(std::move(cell));
    }
    return cells;
}

std::int64_t MeetingsDateFilter::matchedCount(const std::vector<MeetingListItem>& allItems,
                                              const std::optional<std::string>& groupFilterID) const
{
    const auto span = pickedSpan();
    if (!span) return 0;
    // Counts by running the list's own filter function over the rows, with the picked span and the
    // group.
    return static_cast<std::int64_t>(filteredMeetingItems(allItems, span, groupFilterID).size());
}

std::string MeetingsDateFilter::footer(const std::vector<MeetingListItem>& allItems,
                                       const std::optional<std::string>& groupFilterID) const
{
    if (!firstDay_) return {};
    // Takes the days in click order, as `apply` returns them, with a lone first day standing for
    // both ends.
    const std::string label = DayRange::fullLabel(*firstDay_, lastDay_.value_or(*firstDay_), calendar_, localeTag_);
    const std::string matched = Strings::plural("meetings.filter.matched", "How many meetings the date filter matched.",
                                                matchedCount(allItems, groupFilterID));
    return ui::MeetingsFilterCopy::footer(label, matched);
}

// Works on the applied range and not on the picks, hence static: an open calendar does not change
// the pill until its range has been stored.
std::string MeetingsDateFilter::pillText(const std::optional<Applied>& applied, std::int64_t filteredCount,
                                         SystemTime now, const Calendar& calendar, const std::string& localeTag)
{
    const std::string range = applied ? DayRange::label(applied->first, applied->last, now, calendar, localeTag)
                                       : ui::MeetingsFilterCopy::allDates();
    return ui::MeetingsFilterCopy::pill(range, filteredCount);
}

} // namespace vellumo
