/*
 * Short helpers for library tests: instants from text, locale names, and calendars for two time
 * zones.
 */
#pragma once

#include "foundation/Iso8601.h"
#include "library/Calendar.h"

#include <stdexcept>
#include <string>

namespace vellumo::test {

// An instant from an offset date-time ("2026-03-29T01:30:00+01:00").
inline SystemTime at(const std::string& text)
{
    // Text that does not parse throws, so a mistyped time fails the test instead of yielding a
    // wrong instant.
    auto time = Iso8601::parse(text);
    if (!time)
        throw std::invalid_argument("bad test time " + text);
    return *time;
}

inline const char* const enUS = "en-US";
inline const char* const deDE = "de-DE";

inline Calendar berlin(int firstWeekday = 2) { return Calendar("Europe/Berlin", firstWeekday); }
inline Calendar newYork(int firstWeekday = 1) { return Calendar("America/New_York", firstWeekday); }

} // namespace vellumo::test
