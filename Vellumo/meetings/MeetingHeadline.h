#pragma once

#include "library/Calendar.h"

#include <optional>
#include <string>

namespace vellumo {

// The two header lines of an open meeting.
struct MeetingHeadline {
    // The day heading and the start's time on the 24-hour clock ("Today 14:05",
    // "Tue 12 Mar 09:30"); none without a start.
    static std::optional<std::string> dateLine(const std::optional<SystemTime>& start, SystemTime now,
                                               const Calendar& calendar, const std::string& localeTag);
    // The date line, the duration and the spoken language, joined by " · ".
    static std::string detailLine(const std::optional<std::string>& dateLine, const std::string& duration,
                                  const std::optional<std::string>& languageName);
};

} // namespace vellumo
