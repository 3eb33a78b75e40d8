/*
 * Reduces two times, given in either order, to the starts of their calendar days, then builds from
 * these days either a filter range or a localized label. The short label hands over to the full
 * one when a year has to be shown.
 */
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
    // The next day comes from the calendar, not from adding 24 hours, so a day with a clock change
    // still ends correctly. Times on 12 and 10 March give 10 March 00:00:00 to 12 March 23:59:59.
    return {days.first, calendar.addingDays(days.last, 1) - std::chrono::seconds(1)};
}

std::string DayRange::label(SystemTime a, SystemTime b, SystemTime now, const Calendar& calendar,
                             const std::string& localeTag)
{
    const Days days = daysOf(a, b, calendar);
    const int currentYear = calendar.year(now);
    if (calendar.year(days.first) != currentYear || calendar.year(days.last) != currentYear)
        return fullLabel(a, b, calendar, localeTag);
    // Both are day starts, so two different times on one day compare equal and give a single date.
    if (days.first == days.last)
        return DateFormatter("dMMM", calendar, localeTag).format(days.first);
    return DateFormatter::interval("dMMM", days.first, days.last, calendar, localeTag);
}

std::string DayRange::fullLabel(SystemTime a, SystemTime b, const Calendar& calendar, const std::string& localeTag)
{
    const Days days = daysOf(a, b, calendar);
    if (days.first == days.last)
        return DateFormatter("dMMMy", calendar, localeTag).format(days.first);
    return DateFormatter::interval("dMMMy", days.first, days.last, calendar, localeTag);
}

} // namespace vellumo
