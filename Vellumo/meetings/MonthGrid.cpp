#include "meetings/MonthGrid.h"

#include "library/DateFormatter.h"

#include <algorithm>

namespace vellumo {

MonthGrid::MonthGrid(SystemTime date, const Calendar& calendar, const std::string& localeTag)
    : month(calendar.startOfMonth(date))
    , title(DateFormatter("MMMMy", calendar, localeTag).format(month))
{
    const int leading = (calendar.weekday(month) - calendar.firstWeekday() + 7) % 7;
    const SystemTime pageStart = calendar.addingDays(month, -leading);
    const int monthIndex = calendar.monthIndex(month);
    days.reserve(cellCount);
    for (int i = 0; i < cellCount; ++i) {
        // Each cell from the page's start, never from the cell before: a day of
        // 23 or 25 hours must not shift the ones after it.
        const SystemTime cell = calendar.startOfDay(calendar.addingDays(pageStart, i));
        days.push_back({cell, calendar.monthIndex(cell) == monthIndex});
    }
    weekdaySymbols = DateFormatter::shortStandaloneWeekdays(localeTag);
    if (weekdaySymbols.size() == 7)
        std::rotate(weekdaySymbols.begin(), weekdaySymbols.begin() + (calendar.firstWeekday() - 1), weekdaySymbols.end());
}

} // namespace vellumo
