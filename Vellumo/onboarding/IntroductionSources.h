#pragma once

#include "language/HelperClient.h"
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

// The Helper link as the model-choice screen needs it.
struct IntroductionHelperLink {
    enum class Kind { checking, notInstalled, notPaired, notRunning, outdated, connected };
    Kind kind = Kind::checking;
    bool isBusy = false; // connecting or opening
    std::vector<HelperStatusReport::Provider> providers;
    bool operator==(const IntroductionHelperLink&) const = default;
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

    std::function<IntroductionHelperLink()> helperLink;
    // "download", "connect", "open" or "update": the one action of the Helper picture.
    std::function<void(const std::string& action)> helperAction;
    // The model-choice screen came up or went: the Helper's status is kept fresh meanwhile.
    std::function<void()> helperScreenAppeared;
    std::function<void()> helperScreenDisappeared;
    std::function<void()> unpairHelper;
    // The introduction was put on screen.
    std::function<void()> shown;
};

// The Helper picture for a link that is not connected: its title, text and one action.
struct HelperBridgeLook {
    bool isShown = false;
    std::string title;
    std::string text;
    std::string actionLabel;
    std::string action;
    bool operator==(const HelperBridgeLook&) const = default;
};
HelperBridgeLook helperBridgeLook(IntroductionHelperLink::Kind kind);

} // namespace vellumo

namespace vellumo {

// One AI tool of the list shown once the Helper is connected, in the app's order of tools.
struct IntroductionToolRow {
    std::string id;
    std::string name;
    std::string description;
    bool isReady = false;
    bool operator==(const IntroductionToolRow&) const = default;
};
std::vector<IntroductionToolRow> introductionToolRows(const std::vector<HelperStatusReport::Provider>& providers);

} // namespace vellumo
