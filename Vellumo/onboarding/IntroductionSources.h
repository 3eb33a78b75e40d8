#pragma once

#include "helper/HelperSettingsSection.h"
#include "helper/HelperToolPresentation.h"
#include "onboarding/IntroductionPresentation.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// One model download row as the last screen draws it.
struct IntroductionDownloadRow {
    enum class Kind { notDownloaded, downloading, incomplete, ready, checking };
    std::string id; // "speech", "speakers", "summaries", "search"
    std::string title;
    std::string icon;
    Kind kind = Kind::checking;
    double fraction = 0;
    std::string size;       // estimated, or measured when ready
    std::string downloaded; // incomplete: what is on disk
    std::string missing;    // incomplete: what is missing
    std::string error;      // empty: none
    std::optional<std::string> blockedReason;
    std::optional<double> paused; // the fraction reached when the user paused it
    std::optional<double> bytesPerSecond; // while it runs, once the hub knows its rate
    std::optional<std::int64_t> secondsLeft;
    double estimatedBytes = 0;
    bool operator==(const IntroductionDownloadRow&) const = default;
};

// What the introduction's screens read and ask of the rest of the application. The
// composition root fills it from the shared models and tells the view model when any of
// them changes.
struct IntroductionSources {
    std::function<std::vector<IntroductionDownloadRow>()> downloadRows;
    std::function<void(const std::string& id)> download;
    std::function<void(const std::string& id)> pause;

    std::function<PermissionGrant()> microphone;
    std::function<PermissionGrant()> systemAudio;
    std::function<void()> requestMicrophone;
    std::function<void()> requestSystemAudio;
    std::function<void(PermissionKind)> openPermissionSettings;
    std::function<void()> openLoginItems;

    // The link to the Helper, as the settings see it too.
    std::function<HelperConnection()> helperConnection;
    // The Helper is being connected or opened.
    std::function<bool()> helperBusy;
    // What the Helper picture's and the tool rows' buttons do.
    HelperActionHandlers helperActions;
    // The model-choice screen came up or went: the Helper's status is kept fresh meanwhile.
    std::function<void()> helperScreenAppeared;
    std::function<void()> helperScreenDisappeared;
    std::function<void()> unpairHelper;
    // The introduction was put on screen.
    std::function<void()> shown;
};

// The Helper picture for a link that is not connected: its title, text and the one action
// that moves the link on. A missing Helper, or one not running that is not installed either,
// is introduced in the picture's own words; a Helper that is there but not running, or too
// old, shows the alert the settings show. Nothing while checking or once connected.
struct HelperBridgeLook {
    std::string title;
    std::string text;
    std::string actionLabel;
    HelperAction action;
    bool operator==(const HelperBridgeLook&) const = default;
};
std::optional<HelperBridgeLook> helperBridgeLook(const HelperConnection& connection);

} // namespace vellumo
