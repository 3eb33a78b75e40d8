#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vellumo {

// The line under the meetings list's title.
struct MeetingsSubtitle {
    // How many recordings are stored, then the detail, joined by " · "; empty with neither.
    static std::string recorded(const std::optional<std::int64_t>& count, const std::optional<std::string>& detail);
    // How many meetings match the query out of all, with the date range's label
    // when one is set. The total is grouped as the locale groups integers.
    static std::string results(std::int64_t matched, std::int64_t total, const std::string& query,
                               const std::optional<std::string>& rangeLabel, const std::string& localeTag);
};

} // namespace vellumo
