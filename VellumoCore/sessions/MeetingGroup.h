#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// One user-defined group of meetings, as stored in "MeetingGroups.json".
struct MeetingGroup {
    std::string id;
    std::string name;
    std::int64_t ordinal = 0;
    std::string createdAt; // ISO 8601, kept as written
    std::string updatedAt;

    bool operator==(const MeetingGroup&) const = default;

    // Stands for "no group"; never a stored group.
    static constexpr std::string_view unfiledID = "grp_unfiled";
};

// The "MeetingGroups.json" document: {"groups": [...]}.
struct MeetingGroupFile {
    std::vector<MeetingGroup> groups;

    static constexpr const char* fileName = "MeetingGroups.json";

    std::string encode() const;
    // Nothing unless "groups" is there and every group has all five keys with their types.
    static std::optional<MeetingGroupFile> decode(std::string_view json);
};

} // namespace vellumo
