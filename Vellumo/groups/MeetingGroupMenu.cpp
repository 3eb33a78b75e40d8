#include "groups/MeetingGroupMenu.h"

#include "Strings.h"

namespace vellumo {
namespace {

std::string uncategorised()
{
    return Strings::localized("meeting.group.uncategorised", "The group a meeting is in when it is in none.");
}

} // namespace

std::optional<MeetingGroup> MeetingGroupMenu::current(const std::vector<MeetingGroup>& groups,
                                                      const std::optional<std::string>& groupID)
{
    if (!groupID) return std::nullopt;
    for (const auto& group : groups)
        if (group.id == *groupID) return group;
    return std::nullopt;
}

std::string MeetingGroupMenu::label(const std::optional<MeetingGroup>& current)
{
    return current ? current->name : uncategorised();
}

std::vector<MeetingGroupMenu::Row> MeetingGroupMenu::rows(const std::vector<MeetingGroup>& groups,
                                                          const std::optional<MeetingGroup>& current)
{
    std::vector<Row> rows;
    for (const auto& group : groups)
        rows.push_back({Row::Kind::group, group.id, group.name, current && current->id == group.id});
    rows.push_back({Row::Kind::divider, "divider.groups", "", false});
    rows.push_back({Row::Kind::uncategorised, uncategorised(), uncategorised(), !current});
    const std::string edit = Strings::localized("meeting.group.edit", "Leaves the meeting for the groups editor.");
    rows.push_back({Row::Kind::edit, edit, edit, false});
    return rows;
}

} // namespace vellumo
