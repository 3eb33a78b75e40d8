/*
 * Turns a named period into a closed range of instants, and converts the names to and from text.
 * askPeriodRange() finds the start of today, of this week and of this month, steps from one of
 * them by calendar days, and closes the range with askEndOfDay(). The outcome depends on the
 * calendar's time zone and first weekday.
 */
#include "asking/AskPeriod.h"

#include "library/Calendar.h"

#include <chrono>

namespace vellumo {

std::string_view askPeriodText(AskPeriod period)
{
    switch (period) {
    case AskPeriod::today: return "today";
    case AskPeriod::yesterday: return "yesterday";
    case AskPeriod::thisWeek: return "this_week";
    case AskPeriod::lastWeek: return "last_week";
    case AskPeriod::thisMonth: return "this_month";
    case AskPeriod::lastMonth: return "last_month";
    case AskPeriod::last7Days: return "last_7_days";
    case AskPeriod::last30Days: return "last_30_days";
    }
    // Reached only by a value outside the enumeration.
    return "today";
}

std::optional<AskPeriod> askPeriodFromText(std::string_view text)
{
    // Searching through askPeriodText() keeps each spelling in one place.
    for (AskPeriod period : allAskPeriods)
        if (askPeriodText(period) == text)
            return period;
    return std::nullopt;
}

SystemTime askEndOfDay(SystemTime dayStart, const Calendar& calendar)
{
    // Taking startOfDay after adding the day keeps the result on a day boundary when a clock
    // change makes a day 23 or 25 hours long. The start of 5 March gives 5 March 23:59:59.
    return calendar.startOfDay(calendar.addingDays(dayStart, 1)) - std::chrono::seconds{1};
}

DateRange askPeriodRange(AskPeriod period, SystemTime today, const Calendar& calendar)
{
    const SystemTime day0 = calendar.startOfDay(today);
    auto daysFrom = [&calendar](SystemTime from, int days) { return calendar.startOfDay(calendar.addingDays(from, days)); };
    auto endOf = [&calendar](SystemTime dayStart) { return askEndOfDay(dayStart, calendar); };
    // The week interval holding today starts on the calendar's first weekday.
    const int back = (calendar.weekday(day0) - calendar.firstWeekday() + 7) % 7;
    // With weekday 1 and first weekday 2, back is (1 - 2 + 7) % 7 = 6; on the first weekday itself
    // it is 0.
    const SystemTime week = daysFrom(day0, -back);
    const SystemTime month = calendar.startOfMonth(today);
    switch (period) {
    case AskPeriod::today:
        return {day0, endOf(day0)};
    case AskPeriod::yesterday: {
        SystemTime yesterday = daysFrom(day0, -1);
        return {yesterday, endOf(yesterday)};
    }
    case AskPeriod::thisWeek:
        return {week, endOf(daysFrom(week, 6))};
    case AskPeriod::lastWeek: {
        SystemTime last = daysFrom(week, -7);
        return {last, endOf(daysFrom(last, 6))};
    }
    case AskPeriod::thisMonth: {
        SystemTime lastDay = daysFrom(calendar.startOfNextMonth(today), -1);
        return {month, endOf(lastDay)};
    }
    case AskPeriod::lastMonth: {
        // For 15 March this is the last day of February, whose own month start then opens the
        // range.
        SystemTime previousLastDay = daysFrom(month, -1);
        return {calendar.startOfMonth(previousLastDay), endOf(previousLastDay)};
    }
    case AskPeriod::last7Days:
        // Today is one of the seven days, hence 6 back and not 7.
        return {daysFrom(day0, -6), endOf(day0)};
    case AskPeriod::last30Days:
        return {daysFrom(day0, -29), endOf(day0)};
    }
    return {day0, endOf(day0)};
}

DateRange askPeriodRange(AskPeriod period, SystemTime today, const AskCalendar& calendar)
{
    return askPeriodRange(period, today, Calendar(calendar.timeZoneID, calendar.firstWeekday));
}

} // namespace vellumo
