#include "meetings/MeetingListFilter.h"

namespace vellumo {

std::vector<MeetingListItem> filterByRange(const std::vector<MeetingListItem>& rows, const std::optional<DateRange>& range)
{
    if (!range)
        return rows;
    std::vector<MeetingListItem> kept;
    for (const MeetingListItem& row : rows)
        if (row.startedAt && DayRange::contains(*range, *row.startedAt))
            kept.push_back(row);
    return kept;
}

std::vector<MeetingListItem> filteredMeetingItems(const std::vector<MeetingListItem>& rows,
                                                  const std::optional<DateRange>& range,
                                                  const std::optional<std::string>& groupID)
{
    std::vector<MeetingListItem> kept = filterByRange(rows, range);
    if (groupID)
        std::erase_if(kept, [&](const MeetingListItem& row) { return !row.group || row.group->id != *groupID; });
    return kept;
}

std::optional<std::string> GroupFilter::validated(const std::optional<std::string>& groupID,
                                                  const std::vector<MeetingGroup>& groups)
{
    if (!groupID)
        return std::nullopt;
    for (const MeetingGroup& group : groups)
        if (group.id == *groupID)
            return groupID;
    return std::nullopt;
}

} // namespace vellumo
