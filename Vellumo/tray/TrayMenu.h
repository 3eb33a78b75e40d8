#pragma once

#include "tray/MenuBarPresentation.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// The tray icon's menu, decided from the presentation alone so it can be checked without
// a display. It carries what the panel of a menu-bar application holds (the recording
// control, the block and its remedy, the work in progress, the two switches) and the
// application-menu commands a desktop without a global menu bar needs (Settings, About,
// Quit).
struct TrayMenuEntry {
    enum class Kind { heading, action, toggle, separator, submenu };
    enum class Action {
        none,
        toggleRecording,
        showLiveTranscript,
        openSystemSettings,
        openWindow,
        cancelJob,
        setAutomaticRecording,
        setLiveTranscript,
        openSettings,
        checkForUpdates,
        about,
        quit,
    };
    // A running job the entry cancels.
    struct Job {
        std::filesystem::path folder;
        SessionActivity::Pipeline pipeline = SessionActivity::Pipeline::transcription;
        bool operator==(const Job&) const = default;
    };

    Kind kind = Kind::action;
    Action action = Action::none;
    std::string title;
    bool enabled = true;
    bool checked = false;  // toggles only
    std::string shortcut;  // a portable key sequence ("Ctrl+,"), empty for none
    std::string toolTip;   // why a disabled entry is disabled
    std::optional<Job> job;
    std::vector<TrayMenuEntry> children; // submenus only

    bool operator==(const TrayMenuEntry&) const = default;
};

struct TrayMenu {
    struct Options {
        bool liveTranscriptOn = false;
        // A self-updating build has an updater; without one there is no update entry.
        bool hasUpdater = false;
        bool updateCheckPossible = false;
    };

    static std::vector<TrayMenuEntry> entries(const MenuBarPresentation& presentation, const Options& options);
    // The icon's accessible name and tooltip: idle, recording with its time, working, or blocked.
    static std::string statusText(const MenuBarPresentation& presentation);
};

} // namespace vellumo
