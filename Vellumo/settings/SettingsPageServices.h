#pragma once

#include "helper/HelperSettingsSection.h"
#include "helper/SystemSettingsLinks.h"
#include "settings/ModelDownloadRows.h"
#include "settings/SettingsPresentation.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class SettingsModel;
class SettingsStore;

// What the settings page reaches of the rest of the program; the composition root fills it.
// Every member may be left empty: the page then offers less, never fails.
struct SettingsPageServices {
    std::shared_ptr<SettingsModel> model;
    SettingsStore* store = nullptr;
    std::uint64_t physicalMemory = 0;

    // The MCP server: its condition, its token, a new token.
    std::function<McpPresentation::Status()> mcpStatus;
    std::function<std::optional<std::string>()> mcpToken;
    std::function<void()> rotateToken;

    // The Helper link as the pane derives it, and its operations.
    struct Helper {
        std::function<bool()> hasStatus;
        std::function<HelperSettingsSection::LinkState()> state;
        std::function<std::vector<HelperStatusReport::Provider>()> providers;
        std::function<bool()> isInstalled;
        std::function<bool()> isPending;
        std::function<void()> refreshThenPoll;
        std::function<void()> stopPolling;
        std::function<void()> unpair;
        HelperActionHandlers actions;
    } helper;

    // The sound server's input devices, and a watch on them whose handler may run on any
    // thread; the watch ends when the returned object goes.
    std::function<std::vector<AudioInputDevice>()> inputDevices;
    std::function<std::shared_ptr<void>(std::function<void()>)> watchInputDevices;

    // Opens a desktop settings page; false when nothing could be started.
    std::function<bool(SystemSettingsPane)> openSystemSettings;
    std::function<void(const std::filesystem::path&)> revealFolder;
    std::function<void(const std::string&)> copy;
    // The model downloads of the Transcription and Summary panes: what the download hub knows
    // of a model now (its files left unmeasured), a measurement of its files off the main
    // thread whose answer comes back on it, and the rows' buttons.
    struct Models {
        std::function<ModelDownloadFacts(const ModelKey&)> facts;
        std::function<void(const ModelKey&, std::function<void(ModelState)>)> measure;
        std::function<void(const ModelKey&)> download;
        std::function<void(const ModelKey&)> pause;
        std::function<void(const ModelKey&)> resume;
    } models;

    // The live draft was switched on: its model is fetched unless it is ready or on its way.
    std::function<void()> liveDraftTurnedOn;
    // Analytics switched on: the sink is installed (replaying what was buffered).
    std::function<void()> installAnalytics;

    std::optional<std::string> shortVersion;
    std::optional<std::string> build;
};

} // namespace vellumo
