#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

using SystemTime = std::chrono::system_clock::time_point;

struct Iso8601 {
    // "2025-03-12T14:05:09Z": UTC, whole seconds (the fraction is truncated).
    static std::string format(SystemTime time);
    // "2025-03-12T14:05:09.123Z": UTC with milliseconds.
    static std::string formatWithMilliseconds(SystemTime time);

    // Internet date-time: date, "T", time to whole seconds, then "Z" or "+hh:mm"/"-hh:mm".
    // Fractional seconds are refused unless allowed.
    static std::optional<SystemTime> parse(std::string_view text, bool allowFractionalSeconds = false);
};

// Days since 1970-01-01 for a proleptic Gregorian date, and back.
long long daysFromCivil(int year, unsigned month, unsigned day);
void civilFromDays(long long days, int& year, unsigned& month, unsigned& day);

} // namespace vellumo
