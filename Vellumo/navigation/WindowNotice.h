#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vellumo {

// A message the main window shows over its screens once, until the user dismisses it.
struct WindowNotice {
    std::string title;
    std::string message;
    bool operator==(const WindowNotice&) const = default;

    // What the user is told when the settings file could not be used at launch: that the
    // settings started over and where the damaged file was kept (`keptAs`), or, when it could
    // not be moved aside, that changes are not saved this time and the file stays in place.
    static WindowNotice settingsDamaged(const std::optional<std::filesystem::path>& keptAs,
                                        const std::filesystem::path& settingsFile);
    static std::string dismissLabel();
};

} // namespace vellumo
