#pragma once

#include "library/Calendar.h"

#include <string>
#include <vector>

namespace vellumo {

// One month of the date filter as a calendar page of six weeks.
struct MonthGrid {
    struct Day {
        SystemTime date{}; // the first instant of the cell's day
        bool isInMonth = false;
        bool operator==(const Day&) const = default;
    };

    SystemTime month{}; // the month's first instant
    std::string title;  // full month name and year
    std::vector<std::string> weekdaySymbols; // seven, from the calendar's first weekday
    std::vector<Day> days; // 42: week by week, each from the first weekday

    bool operator==(const MonthGrid&) const = default;

    // The page of the month holding `date`.
    MonthGrid(SystemTime date, const Calendar& calendar, const std::string& localeTag);

    static constexpr int cellCount = 42;
};

} // namespace vellumo
