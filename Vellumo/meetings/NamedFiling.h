#pragma once

#include "sessions/MeetingGroup.h"
#include "sessions/Session.h"

#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// The group of a meeting as a list row shows it: who filed it, and the group's current name.
struct NamedFiling {
    enum class By { user, summariser };

    By by = By::user;
    std::string id;
    std::string name;

    bool operator==(const NamedFiling&) const = default;

    // None for no filing, the unfiled group, or a group that no longer exists;
    // otherwise the first known group with the filing's id.
    static std::optional<NamedFiling> resolve(const std::optional<GroupFiling>& filing, const std::vector<MeetingGroup>& groups);
};

} // namespace vellumo
