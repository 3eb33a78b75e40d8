#pragma once

// The ICU side of Calendar, for this area's formatters only.
#include "library/Calendar.h"

#include <unicode/calendar.h>

#include <memory>

namespace vellumo {

struct Calendar::Engine {
    std::unique_ptr<icu::Calendar> calendar;
    // The last day asked for, [start, next start): rows of one day come together.
    SystemTime lastDayStart{};
    SystemTime nextDayStart{};

    // Sets the calendar to `time` and gives it for reading or arithmetic.
    icu::Calendar& at(SystemTime time) const;
    // The instant the calendar is set to.
    SystemTime now() const;
    SystemTime midnight(SystemTime time, bool firstOfMonth) const;

    static UDate udate(SystemTime time);
    static SystemTime systemTime(UDate date);
};

} // namespace vellumo
