#pragma once

#include <optional>
#include <string_view>

namespace vellumo {

// What the group-filing task is shown about a meeting.
enum class GroupMaterialSource { summary, transcript, combined };

// "summary", "transcript", "combined".
std::string_view toString(GroupMaterialSource source);
std::optional<GroupMaterialSource> groupMaterialSourceFromString(std::string_view text);
// The task identifier the summariser records as "group_task".
std::string_view groupTaskID(GroupMaterialSource source);

} // namespace vellumo
