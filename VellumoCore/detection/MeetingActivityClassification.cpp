/*
 * Turns the flat process list of one poll into one activity per application. Processes whose
 * sources have the same key are merged, so an application that records in one helper and plays in
 * another counts as active although neither does both. Of the processes without a source, only the
 * product's own identifiers are kept.
 */
#include "detection/MeetingActivityClassification.h"

#include "detection/MeetingApplicationCatalog.h"

#include <algorithm>
#include <map>

namespace vellumo {

MeetingActivityClassification MeetingActivityClassification::classify(
    const std::vector<AudioProcessSnapshot>& processes)
{
    MeetingActivityClassification result;
    std::map<std::string, MeetingSourceActivity> byKey;
    for (const auto& process : processes) {
        auto source = MeetingApplicationCatalog::identify(process);
        if (!source) {
            if (MeetingApplicationCatalog::isOwnBundleID(process.bundleID))
                result.excludedBundleIDs.insert(process.bundleID);
            continue;
        }
        // The first process under a key supplies the source; later ones add to the sets and flags.
        auto [it, inserted] = byKey.try_emplace(source->key);
        auto& activity = it->second;
        if (inserted) activity.source = *source;
        activity.bundleIDs.insert(process.bundleID);
        activity.pids.insert(process.pid);
        activity.isRunningInput = activity.isRunningInput || process.isRunningInput;
        activity.isRunningOutput = activity.isRunningOutput || process.isRunningOutput;
        // A helper recognised by its identifier lifts the whole application's rank.
        if (static_cast<int>(source->tier) < static_cast<int>(activity.source.tier))
            activity.source.tier = source->tier;
    }
    result.activities.reserve(byKey.size());
    for (auto& [key, activity] : byKey) result.activities.push_back(std::move(activity));
    // The map gives key order, while the header promises source order.
    std::sort(result.activities.begin(), result.activities.end(),
              [](const auto& a, const auto& b) { return a.source < b.source; });
    return result;
}

} // namespace vellumo
