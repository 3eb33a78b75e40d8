#pragma once

#include <chrono>
#include <cstdint>

namespace vellumo {

class SettingsStore;

// The first-launch date of this installation and the once-per-installation
// first-transcript event, kept in the settings store.
struct InstallDate {
    using Time = std::chrono::system_clock::time_point;

    static constexpr const char* installedAtKey = "analytics.installedAt";
    static constexpr const char* firstTranscriptKey = "analytics.firstTranscriptRecorded";

    // The stored date; a missing value or one of another type is replaced by now.
    static Time installedAt(SettingsStore& store, Time now);
    // Nothing at all stored yet. Stores nothing.
    static bool isFirstLaunch(const SettingsStore& store);
    // Whole days and hours since installation, truncated toward zero.
    static std::int64_t daysSinceInstall(SettingsStore& store, Time now);
    static std::int64_t hoursSinceInstall(SettingsStore& store, Time now);
    // Captures "activation.first_transcript" once per installation while analytics
    // is active; the flag is stored before the capture.
    static void recordFirstTranscript(SettingsStore& store, Time now);
};

} // namespace vellumo
