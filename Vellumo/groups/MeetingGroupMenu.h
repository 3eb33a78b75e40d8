#pragma once

#include "sessions/MeetingGroup.h"

#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// What the group picker of a meeting page offers: one row per group (the current one ticked),
// a divider, the uncategorised row and the way to the groups editor.
struct MeetingGroupMenu {
    struct Row {
        enum class Kind { group, divider, uncategorised, edit };
        Kind kind = Kind::group;
        std::string id;
        std::string title;
        bool isTicked = false;
        bool operator==(const Row&) const = default;
    };

    // The first group bearing the id, or none (no id, the unfiled id, a deleted group).
    static std::optional<MeetingGroup> current(const std::vector<MeetingGroup>& groups,
                                               const std::optional<std::string>& groupID);
    // The current group's name, else the uncategorised word.
    static std::string label(const std::optional<MeetingGroup>& current);
    static std::vector<Row> rows(const std::vector<MeetingGroup>& groups, const std::optional<MeetingGroup>& current);
};

} // namespace vellumo
