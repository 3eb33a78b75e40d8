#pragma once

#include "library/Calendar.h"
#include "meetings/MeetingListItem.h"
#include "meetings/MonthGrid.h"

#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// The calendar of the meetings list's date filter: the days picked (in the order they were
// clicked), the month shown, and what each of the 42 cells shows. It touches the list only
// through what `apply` and `clear` return.
class MeetingsDateFilter {
public:
    struct Applied {
        SystemTime first;
        SystemTime last;
        bool operator==(const Applied&) const = default;
    };
    struct Cell {
        SystemTime date{};
        std::string number;       // the day of the month
        std::string accessibleName; // weekday, day, month and year
        std::string accessibleValue; // the marks, joined by ", "
        bool isInMonth = false;
        bool isToday = false;
        bool hasRecording = false;
        bool isSelected = false;
        bool operator==(const Cell&) const = default;
    };

    MeetingsDateFilter(Calendar calendar, std::string localeTag, SystemTime now);

    // Opening copies the applied range in; picks of an earlier opening are dropped.
    void open(const std::optional<Applied>& applied, SystemTime now);
    // The first click (or one after a finished span) starts a span; the next ends it,
    // before or after the first. The month shown never moves.
    void pick(SystemTime day);
    // One month back or on, by the calendar's month arithmetic.
    void stepMonth(int months);
    // The pair to store, or none without a first day (then nothing changes).
    std::optional<Applied> apply() const;
    // Empties the picks.
    void clear();

    const std::optional<SystemTime>& firstDay() const { return firstDay_; }
    const std::optional<SystemTime>& lastDay() const { return lastDay_; }
    SystemTime displayedMonth() const { return displayedMonth_; }
    // From the earlier to the later picked day, whole days; none before a first pick.
    std::optional<DateRange> pickedSpan() const;

    MonthGrid grid() const { return MonthGrid(displayedMonth_, calendar_, localeTag_); }
    std::vector<Cell> cells(const std::vector<MeetingListItem>& allItems, SystemTime now) const;
    // "12 – 15 Mar 2025 · 3 meetings": the picked span with its year and how many meetings it
    // holds under the group filter (the search is ignored); empty before a first pick.
    std::string footer(const std::vector<MeetingListItem>& allItems, const std::optional<std::string>& groupFilterID) const;
    std::int64_t matchedCount(const std::vector<MeetingListItem>& allItems,
                              const std::optional<std::string>& groupFilterID) const;

    // The pill: the applied range without the year in the current year, or "All dates",
    // with the list's count.
    static std::string pillText(const std::optional<Applied>& applied, std::int64_t filteredCount, SystemTime now,
                                const Calendar& calendar, const std::string& localeTag);

private:
    Calendar calendar_;
    std::string localeTag_;
    SystemTime displayedMonth_;
    std::optional<SystemTime> firstDay_;
    std::optional<SystemTime> lastDay_;
};

} // namespace vellumo
