#pragma once

#include "helper/HelperCopy.h"
#include "helper/HelperToolPresentation.h"

#include "models/HelperModel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class SettingsStore;

// A tool a feature would use once the user agrees that transcripts may go to it.
struct HelperPrivacyRequest {
    HelperFeature feature = HelperFeature::summaries;
    HelperModel model;
    bool operator==(const HelperPrivacyRequest&) const = default;

    // The dialog's texts: the title, the body (the feature's paragraph, a blank line, the
    // tool's limits), and the confirm button.
    std::string title() const;
    std::string body() const;
    std::string confirmTitle() const;
    // Marks the tool as agreed to (never cleared here), then writes the feature's choice.
    void confirm(SettingsStore& store) const;
};

// One choice of a Helper picker.
struct HelperPickerOption {
    std::optional<std::string> value; // none: the model on this computer
    std::string label;
    std::optional<std::string> detail;
    bool isDisabled = false;
    bool operator==(const HelperPickerOption&) const = default;
};

struct HelperModelPicker {
    std::vector<HelperPickerOption> options; // values are model ids
    std::string selected;
    std::optional<std::string> hint;
    bool operator==(const HelperModelPicker&) const = default;
};

// A feature's row of the Helper pane: which tool runs it and, for a tool, which model.
struct HelperFeatureRow {
    std::string title;
    std::string description;
    bool isFailed = false;
    std::vector<HelperPickerOption> toolOptions;
    std::optional<std::string> selectedTool;
    std::optional<HelperModelPicker> model;
    bool operator==(const HelperFeatureRow&) const = default;
};

// What a Helper button needs of the world; the composition root fills it from the
// connection model, the clipboard and the desktop.
struct HelperActionHandlers {
    std::function<void(const std::string& text)> copy;
    std::function<void(const std::string& url)> openURL;
    std::function<void()> pair;
    std::function<void()> openHelper;
    std::string downloadPage;
};

namespace HelperSettingsSection {

// The connection as the model reports it, before the pane's mapping.
enum class LinkState { connected, notPaired, notRunning, outdated };
HelperConnection connection(bool hasStatus, LinkState state, const std::vector<HelperStatusReport::Provider>& providers,
                            bool helperInstalled);

std::string settingKey(HelperFeature feature);
std::string confirmationKey(const std::string& provider);

// The Helper model in force for the feature; none for the local model (also for a stored
// value that is not "provider/model").
std::optional<HelperModel> currentHelperModel(HelperFeature feature, const SettingsStore& store, std::uint64_t physicalMemory);

// Writes the feature's tool (none: the local model), or hands back the confirmation to ask
// for first; nothing is written then.
std::optional<HelperPrivacyRequest> chooseTool(const std::optional<std::string>& tool, HelperFeature feature, SettingsStore& store,
                                               std::uint64_t physicalMemory);
// Keeps the tool and writes its model; without a tool the key is removed.
void chooseModel(const std::string& model, HelperFeature feature, SettingsStore& store, std::uint64_t physicalMemory);

// Carries out a Helper button's action.
void perform(const HelperAction& action, const HelperActionHandlers& handlers);

HelperFeatureRow featureRow(HelperFeature feature, const HelperConnection& connection, const std::optional<HelperModel>& model);
HelperModelPicker modelPicker(const HelperConnection& connection, const HelperModel& model);

} // namespace HelperSettingsSection

} // namespace vellumo
