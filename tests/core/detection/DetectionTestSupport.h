/*
 * Builds process snapshots and meeting sources from fixed values, so that detection tests agree on
 * keys, names and tiers.
 */
#pragma once

#include "detection/AudioProcessSnapshot.h"
#include "detection/MeetingSource.h"

#include <optional>
#include <string>

namespace vellumo::test {

inline AudioProcessSnapshot audioProcess(std::int32_t pid, std::string bundleID, std::optional<std::string> path,
                                         bool input, bool output)
{
    AudioProcessSnapshot process;
    // Object id and pid are kept apart, such as 1300 for pid 300, so code that mixes them up finds
    // no match.
    process.objectID = static_cast<std::uint32_t>(pid) + 1000;
    process.pid = pid;
    process.bundleID = std::move(bundleID);
    process.executablePath = std::move(path);
    process.isRunningInput = input;
    process.isRunningOutput = output;
    return process;
}

inline MeetingSource zoomApp()
{
    return {"app:/Applications/zoom.us.app", "Zoom", MeetingSourceTier::meetingApplication};
}
inline MeetingSource teamsApp()
{
    return {"app:/Applications/Microsoft Teams.app", "Microsoft Teams", MeetingSourceTier::meetingApplication};
}
// This source has the browser tier, unlike the two meeting applications above.
inline MeetingSource chromeApp()
{
    return {"app:/Applications/Google Chrome.app", "Google Chrome", MeetingSourceTier::browser};
}

} // namespace vellumo::test
