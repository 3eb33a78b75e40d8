#pragma once

#include "library/DayRange.h"
#include "library/MeetingListItem.h"

#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// The meetings list's date-range and group filters.
struct MeetingListFilter {
    // Rows that pass both filters, in their order. With a range, rows without a
    // start never pass; with a group, rows without a group never pass.
    static std::vector<MeetingListItem> filtered(const std::vector<MeetingListItem>& rows,
                                                 const std::optional<DateRange>& range,
                                                 const std::optional<std::string>& groupID);
    static std::vector<MeetingListItem> byRange(const std::vector<MeetingListItem>& rows,
                                                const std::optional<DateRange>& range);

    // A remembered group filter that still names a known group; none otherwise.
    static std::optional<std::string> validatedGroup(const std::optional<std::string>& groupID,
                                                     const std::vector<MeetingGroup>& groups);
};

} // namespace vellumo
