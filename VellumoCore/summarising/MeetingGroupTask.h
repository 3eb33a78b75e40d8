#pragma once

#include "language/LanguageEngine.h"
#include "sessions/MeetingGroup.h"
#include "summaries/GroupMaterialSource.h"
#include "summarising/IndexedSegment.h"

#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// What the filing task is shown about a meeting, and the groups to choose from.
struct MeetingGroupMaterial {
    std::optional<std::string> title;
    std::string summary;
    std::vector<std::string> topics;
    std::vector<IndexedSegment> segments;
    GroupMaterialSource source = GroupMaterialSource::summary;
    std::vector<MeetingGroup> groups;

    bool operator==(const MeetingGroupMaterial&) const = default;
};

// Names the one existing group a meeting belongs to, or none. It never creates a group:
// a name that matches none files the meeting nowhere.
struct MeetingGroupTask {
    using Input = MeetingGroupMaterial;
    using Output = std::optional<std::string>;
    static constexpr std::string_view id = "meeting-group-v1";

    std::string systemPrompt = defaultSystemPrompt();

    static const std::string& defaultSystemPrompt();
    Prompt prompt(const Input& material) const;
    // The chosen group's id; throws only when the reply holds no JSON object.
    Output parse(const std::string& reply, const Input& material) const;
};

} // namespace vellumo
