#pragma once

#include "foundation/Iso8601.h"

#include <memory>
#include <string>

namespace vellumo {

// A Gregorian calendar in one time zone, with the weekday its weeks begin on:
// the user's current calendar, or one a caller pins. Day and month arithmetic
// follows the zone's rules, so a day with a daylight-saving change keeps its
// real length. A value holds a working ICU calendar: copies are independent,
// but one value must not be used from two threads at once.
class Calendar {
public:
    // An empty zone is the system's own; weekdays are numbered 1 (Sunday) to 7.
    Calendar(const std::string& timeZoneID, int firstWeekday);
    // The system's time zone with the locale's first weekday.
    static Calendar current(const std::string& localeTag);

    Calendar(const Calendar& other);
    Calendar& operator=(const Calendar& other);
    Calendar(Calendar&&) noexcept;
    Calendar& operator=(Calendar&&) noexcept;
    ~Calendar();

    const std::string& timeZoneID() const { return timeZoneID_; }
    int firstWeekday() const { return firstWeekday_; }

    // The first instant of the day holding `time`, and of the day after it (not always 24
    // hours later, nor the same wall time a day later).
    SystemTime startOfDay(SystemTime time) const;
    SystemTime startOfNextDay(SystemTime time) const;
    // `days` later (or earlier) by the calendar, at the same wall-clock time where it exists.
    SystemTime addingDays(SystemTime time, int days) const;
    SystemTime addingMonths(SystemTime time, int months) const;
    // The first instant of the month holding `time`, and of the month after it.
    SystemTime startOfMonth(SystemTime time) const;
    SystemTime startOfNextMonth(SystemTime time) const;
    // 1 (Sunday) to 7 (Saturday).
    int weekday(SystemTime time) const;
    // Year and month together, comparable: year × 12 + month (0-based).
    int monthIndex(SystemTime time) const;
    int year(SystemTime time) const;

    // The working ICU calendar (an icu::Calendar), for formatters in this area.
    struct Engine;
    const Engine& engine() const { return *engine_; }

private:
    std::string timeZoneID_;
    int firstWeekday_ = 1;
    std::unique_ptr<Engine> engine_;
};

} // namespace vellumo
