#pragma once

#include <optional>
#include <string>

namespace vellumo {

// Ranks sources: conferencing clients first, then browsers, other applications, services.
enum class MeetingSourceTier { meetingApplication = 0, browser = 1, application = 2, service = 3 };

std::optional<MeetingSourceTier> meetingSourceTierFromRaw(int raw);

// One application that may hold a meeting, whatever number of processes it runs.
// Identity is the key alone ("app:<bundle path>" or "bundle:<bundle id>").
struct MeetingSource {
    std::string key;
    std::string displayName;
    MeetingSourceTier tier = MeetingSourceTier::service;

    bool operator==(const MeetingSource& other) const { return key == other.key; }
    // Tier first, then key.
    bool operator<(const MeetingSource& other) const
    {
        if (tier != other.tier) return static_cast<int>(tier) < static_cast<int>(other.tier);
        return key < other.key;
    }

    // "Zoom [app:/Applications/zoom.us.app]": how logs name a source.
    std::string label() const { return displayName + " [" + key + "]"; }
};

struct MeetingSourceKeyHash {
    std::size_t operator()(const MeetingSource& source) const { return std::hash<std::string>{}(source.key); }
};

inline std::optional<MeetingSourceTier> meetingSourceTierFromRaw(int raw)
{
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<MeetingSourceTier>(raw);
}

} // namespace vellumo
