#pragma once

#include "library/Calendar.h"
#include "queries/QueryRecords.h"

#include <string>

namespace vellumo {

// The whole-day ranges of the meetings list's date filter and their labels.
struct DayRange {
    static bool contains(const DateRange& range, SystemTime time)
    {
        return range.lowerBound <= time && time <= range.upperBound;
    }

    // From the start of the earlier date's day to one second before the day
    // after the later date's (calendar arithmetic); dates in either order.
    static DateRange wholeDays(SystemTime a, SystemTime b, const Calendar& calendar);

    // The range's days without their year when both lie in the current year, else the full
    // label; arranged as the locale arranges a range ("Mar 12 – 15" in American English,
    // "12–15 Mar" in British, "12 Mar" for one day).
    static std::string label(SystemTime a, SystemTime b, SystemTime now, const Calendar& calendar, const std::string& localeTag);
    // The range's days with the year ("Mar 12 – 15, 2025", "Dec 30, 2024 – Jan 2, 2025").
    static std::string fullLabel(SystemTime a, SystemTime b, const Calendar& calendar, const std::string& localeTag);
};

} // namespace vellumo
