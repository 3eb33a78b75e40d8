#pragma once

#include "detection/AudioProcessSnapshot.h"
#include "detection/MeetingSource.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace vellumo {

// What one source's processes did in one poll.
struct MeetingSourceActivity {
    MeetingSource source;
    std::set<std::string> bundleIDs;
    std::set<std::int32_t> pids;
    bool isRunningInput = false;
    bool isRunningOutput = false;

    bool isActive() const { return isRunningInput && isRunningOutput; }
    bool operator==(const MeetingSourceActivity&) const = default;
};

// One poll folded into one activity per source (in source order), and the
// product's own processes that were set aside.
struct MeetingActivityClassification {
    std::vector<MeetingSourceActivity> activities;
    std::set<std::string> excludedBundleIDs;

    std::vector<MeetingSource> activeSources() const
    {
        std::vector<MeetingSource> sources;
        for (const auto& activity : activities)
            if (activity.isActive()) sources.push_back(activity.source);
        return sources;
    }
    bool operator==(const MeetingActivityClassification&) const = default;

    // Folds one poll's processes into one activity per source key.
    static MeetingActivityClassification classify(const std::vector<AudioProcessSnapshot>& processes);
};

} // namespace vellumo
