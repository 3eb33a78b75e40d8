#pragma once

#include "meetings/DayRange.h"
#include "meetings/MeetingListItem.h"

#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// The meetings list's date-range and group filters: the rows that pass both,
// in their order. With a range, rows without a start never pass; with a group,
// rows without a group never pass.
std::vector<MeetingListItem> filteredMeetingItems(const std::vector<MeetingListItem>& rows,
                                                  const std::optional<DateRange>& range,
                                                  const std::optional<std::string>& groupID);
std::vector<MeetingListItem> filterByRange(const std::vector<MeetingListItem>& rows, const std::optional<DateRange>& range);

struct GroupFilter {
    // A remembered group filter that still names a known group; none otherwise.
    static std::optional<std::string> validated(const std::optional<std::string>& groupID,
                                                const std::vector<MeetingGroup>& groups);
};

} // namespace vellumo
