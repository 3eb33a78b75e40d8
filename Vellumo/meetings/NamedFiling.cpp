#include "meetings/NamedFiling.h"

namespace vellumo {

std::optional<NamedFiling> NamedFiling::resolve(const std::optional<GroupFiling>& filing,
                                                const std::vector<MeetingGroup>& groups)
{
    if (!filing || filing->groupID == MeetingGroup::unfiledID)
        return std::nullopt;
    for (const MeetingGroup& group : groups)
        if (group.id == filing->groupID)
            return NamedFiling{filing->source == GroupFiling::Source::user ? By::user : By::summariser, group.id, group.name};
    return std::nullopt;
}

} // namespace vellumo
