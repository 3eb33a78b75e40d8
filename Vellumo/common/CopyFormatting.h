#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Dates, lengths and lists written by the platform's formatters in the formatting locale
// of the text lookup, for the few getters that format values themselves.
namespace vellumo::ui {

enum class TimeUnit { minute, hour, day };

// A span of seconds in whole units of one kind, abbreviated ("5 min", "2 hr"); empty
// when the formatter gives nothing.
std::string abbreviatedTimeSpan(std::int64_t seconds, TimeUnit unit);
// Hours and minutes, abbreviated, zero units left out ("1 hr, 30 min"); empty under a minute.
std::string abbreviatedHoursAndMinutes(std::int64_t seconds);
// The calendar day of a moment in the current time zone, abbreviated, without the time.
std::string abbreviatedDate(std::chrono::system_clock::time_point moment);
// How many characters (grapheme clusters) a text holds.
std::size_t characterCount(std::string_view text);
// Whether a message is a template whose marker was filled with a non-empty text: it
// starts with what precedes the marker's first occurrence, ends with what follows it, and
// is longer in characters than both together.
bool fillsTemplate(std::string_view shape, std::string_view marker, std::string_view message);
// Items joined as a conjunction ("A, B and C").
std::string conjunctionList(const std::vector<std::string>& items);

} // namespace vellumo::ui
