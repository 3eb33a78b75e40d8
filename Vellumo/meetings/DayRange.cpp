#include "meetings/DayRange.h"

#include "library/DateFormatter.h"

#include <algorithm>
#include <chrono>

namespace vellumo {

namespace {

struct Days {
    SystemTime first;
    SystemTime last;
};

Days daysOf(SystemTime a, SystemTime b, const Calendar& calendar)
{
    return {calendar.startOfDay(std::min(a, b)), calendar.startOfDay(std::max(a, b))};
}

} // namespace

DateRange DayRange::wholeDays(SystemTime a, SystemTime b, const Calendar& calendar)
{
    const Days days = daysOf(a, b, calendar);
    return {days.first, calendar.addingDays(days.last, 1) - std::chrono::seconds(1)};
}

std::string DayRange::label(SystemTime a, SystemTime b, SystemTime now, const Calendar& calendar,
                             const std::string& localeTag)
{
    const Days days = daysOf(a, b, calendar);
    const int currentYear = calendar.year(now);
    if (calendar.year(days.first) != currentYear || calendar.year(days.last) != currentYear)
        return fullLabel(a, b, calendar, localeTag);
    const DateFormatter dayMonth("dMMM", calendar, localeTag);
    if (days.first == days.last)
        return dayMonth.format(days.first);
    if (calendar.monthIndex(days.first) == calendar.monthIndex(days.last))
        return DateFormatter("d", calendar, localeTag).format(days.first) + separator + dayMonth.format(days.last);
    return dayMonth.format(days.first) + separator + dayMonth.format(days.last);
}

std::string DayRange::fullLabel(SystemTime a, SystemTime b, const Calendar& calendar, const std::string& localeTag)
{
    const Days days = daysOf(a, b, calendar);
    const DateFormatter full("dMMMy", calendar, localeTag);
    if (days.first == days.last)
        return full.format(days.first);
    std::string first;
    if (calendar.year(days.first) != calendar.year(days.last))
        first = full.format(days.first);
    else if (calendar.monthIndex(days.first) != calendar.monthIndex(days.last))
        first = DateFormatter("dMMM", calendar, localeTag).format(days.first);
    else
        first = DateFormatter("d", calendar, localeTag).format(days.first);
    return first + separator + full.format(days.last);
}

} // namespace vellumo
