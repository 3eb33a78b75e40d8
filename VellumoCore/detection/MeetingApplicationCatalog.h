#pragma once

#include "detection/AudioProcessSnapshot.h"
#include "detection/MeetingSource.h"

#include <optional>
#include <span>
#include <string_view>

namespace vellumo {

// The conferencing clients and browsers detection knows by name, and how a process
// becomes a meeting source.
struct MeetingApplicationCatalog {
    struct Entry {
        std::string_view key;
        std::string_view displayName;
        MeetingSourceTier tier;
        // Bundle-identifier prefixes of the original platform.
        std::span<const std::string_view> bundlePrefixes;
        // The same applications here: their binary names and Flatpak application ids.
        std::span<const std::string_view> linuxNames;
    };

    // The product's own identifier; it and every "com.tessaloom.vellumo.*" are never sources.
    static constexpr std::string_view ownBundleID = "com.tessaloom.vellumo";

    static std::span<const Entry> entries();
    static bool isOwnBundleID(std::string_view bundleID);
    // `identifier` is `prefix` or continues it after a ".".
    static bool matchesPrefix(std::string_view identifier, std::string_view prefix);
    // The first entry one of whose names matches; none when no entry does.
    static const Entry* entry(std::string_view bundleID);
    // The tier of the first entry one of whose names matches; `application` when none does.
    static MeetingSourceTier tier(std::string_view bundleID);
    // The source of one process, or none (the product's own processes, unnamed processes).
    static std::optional<MeetingSource> identify(const AudioProcessSnapshot& process);
};

} // namespace vellumo
