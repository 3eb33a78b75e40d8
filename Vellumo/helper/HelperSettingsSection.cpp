/*
 * Turns the Helper's status and the stored choices into what the settings show, and applies what
 * the user picks. connection condenses the status into one kind, from which featureRow builds a
 * feature's row, with modelPicker filling in the models. Picks go the other way: chooseTool either
 * stores the choice or returns a HelperPrivacyRequest, whose confirm must run before that choice
 * is stored. The stored choice is read back through currentHelperModel.
 */
#include "helper/HelperSettingsSection.h"

#include "settings/Settings.h"

#include <algorithm>

namespace vellumo {

namespace {

using State = HelperStatusReport::Provider::State;
namespace Copy = ui::HelperCopy;

std::string toolName(const std::string& provider) { return HelperModel::displayNameForProvider(provider); }

void writeChoice(HelperFeature feature, const std::optional<HelperModel>& model, SettingsStore& store)
{
    if (feature == HelperFeature::ask)
        Settings::setAskHelperModel(model, store);
    else
        Settings::setSummaryHelperModel(model, store);
}

// The result points into connection.providers, so it is valid only while that list lives
// unchanged. Null means the status does not mention the tool.
const HelperStatusReport::Provider* reported(const HelperConnection& connection, const std::string& tool)
{
    const auto found = std::find_if(connection.providers.begin(), connection.providers.end(),
                                    [&](const HelperStatusReport::Provider& provider) { return provider.id == tool; });
    return found == connection.providers.end() ? nullptr : &*found;
}

// A returned note also means the tool cannot be picked. No note means ready or still checking, so
// featureRow has to test for checking separately.
std::optional<std::string> toolDetail(const HelperConnection& connection, const std::string& tool)
{
    using K = HelperConnection::Kind;
    switch (connection.kind) {
    case K::checking: return std::nullopt;
    case K::notRunning:
    case K::notInstalled:
    case K::notPaired:
    case K::outdated:
        return Copy::settingsDetailNeedsHelper();
    case K::connected: break;
    }
    const auto* provider = reported(connection, tool);
    if (!provider || provider->state == State::notInstalled)
        return Copy::settingsDetailNotInstalled();
    switch (provider->state) {
    case State::ready: return std::nullopt;
    case State::notLoggedIn: return Copy::settingsDetailLogIn();
    case State::error: return Copy::settingsDetailNotWorking();
    case State::notInstalled: break;
    }
    return std::nullopt;
}

// "default" is tested before the provider, so it gets its note for every tool, while the named
// models count only for Claude. modelHint follows the same order and should be kept in step.
std::optional<std::string> modelDetail(const std::string& provider, const std::string& model)
{
    if (model == "default") return Copy::settingsDetailRecommended();
    if (provider != "claude") return std::nullopt;
    if (model == "haiku") return Copy::settingsDetailFastest();
    if (model == "sonnet") return Copy::settingsDetailBalanced();
    if (model == "opus") return Copy::settingsDetailBest();
    return std::nullopt;
}

std::optional<std::string> modelHint(const std::string& provider, const std::string& model)
{
    if (model == "default") return Copy::settingsHintDefault(toolName(provider));
    if (provider != "claude") return std::nullopt;
    if (model == "haiku") return Copy::settingsHintHaiku();
    if (model == "sonnet") return Copy::settingsHintSonnet();
    if (model == "opus") return Copy::settingsHintOpus();
    return std::nullopt;
}

} // namespace

std::string HelperPrivacyRequest::title() const { return Copy::confirmTitle(model.providerName(), feature); }

std::string HelperPrivacyRequest::body() const { return Copy::confirmBody(model.providerName(), feature); }

// Despite the similar name, this is the label of the confirm button; the heading of the dialog
// comes from title().
std::string HelperPrivacyRequest::confirmTitle() const { return Copy::confirmUse(model.providerName()); }

void HelperPrivacyRequest::confirm(SettingsStore& store) const
{
    // The confirmation is kept per provider and not per feature: agreeing to Claude for summaries
    // also lets chooseTool pick Claude for Ask without asking again.
    store.set(HelperSettingsSection::confirmationKey(model.provider), true);
    writeChoice(feature, model, store);
}

namespace HelperSettingsSection {

// Without a status the result is checking, whatever state says. Providers are handed on only when
// connected, so other kinds never show a list from an earlier connection.
HelperConnection connection(bool hasStatus, LinkState state, const std::vector<HelperStatusReport::Provider>& providers,
                            bool helperInstalled)
{
    using K = HelperConnection::Kind;
    if (!hasStatus) return {K::checking, false, {}};
    switch (state) {
    // An unpaired link splits in two here, so that a missing Helper can be told apart from one
    // that only needs connecting.
    case LinkState::notPaired: return {helperInstalled ? K::notPaired : K::notInstalled, false, {}};
    case LinkState::notRunning: return {K::notRunning, helperInstalled, {}};
    case LinkState::outdated: return {K::outdated, false, {}};
    case LinkState::connected: return {K::connected, false, providers};
    }
    return {};
}

std::string settingKey(HelperFeature feature)
{
    return feature == HelperFeature::ask ? Settings::Key::askHelperModel : Settings::Key::summaryHelperModel;
}

std::string confirmationKey(const std::string& provider) { return "helperPrivacyConfirmed." + provider; }

// Empty when the feature's language source holds no helper model. The model is copied out because
// source ends with this function.
std::optional<HelperModel> currentHelperModel(HelperFeature feature, const SettingsStore& store, std::uint64_t physicalMemory)
{
    const LanguageSource source = feature == HelperFeature::ask ? Settings::askLanguageSource(store, physicalMemory)
                                                                : Settings::summaryLanguageSource(store, physicalMemory);
    if (const auto* model = source.helperModel()) return *model;
    return std::nullopt;
}

// With Codex in use, picking an unconfirmed Claude returns a request and leaves the store
// untouched. Picking Codex again, or the local model, is stored at once and returns nothing.
std::optional<HelperPrivacyRequest> chooseTool(const std::optional<std::string>& tool, HelperFeature feature, SettingsStore& store,
                                               std::uint64_t physicalMemory)
{
    const auto current = currentHelperModel(feature, store, physicalMemory);
    const auto selection = HelperToolPresentation::modelSelection(tool, current);
    const bool keepsTool = !selection || (current && current->provider == selection->provider);
    if (!keepsTool && !store.boolean(confirmationKey(selection->provider)).value_or(false))
        return HelperPrivacyRequest{feature, *selection};
    writeChoice(feature, selection, store);
    return std::nullopt;
}

// Changes the model and keeps the provider, so no confirmation is involved. When no helper model
// is in use, the given name is dropped and an empty choice is written.
void chooseModel(const std::string& model, HelperFeature feature, SettingsStore& store, std::uint64_t physicalMemory)
{
    const auto current = currentHelperModel(feature, store, physicalMemory);
    writeChoice(feature, current ? std::optional<HelperModel>(HelperModel{current->provider, model}) : std::nullopt, store);
}

// Each handler is tested first because calling an empty one would fail; an action without a
// handler does nothing.
void perform(const HelperAction& action, const HelperActionHandlers& handlers)
{
    using K = HelperAction::Kind;
    switch (action.kind) {
    case K::copy:
        // Only white space is nothing to copy.
        if (action.value.find_first_not_of(" \t\r\n") != std::string::npos && handlers.copy) handlers.copy(action.value);
        return;
    case K::open:
        if (handlers.openURL) handlers.openURL(action.value);
        return;
    case K::getHelper:
    case K::getUpdate:
        if (handlers.openURL) handlers.openURL(handlers.downloadPage);
        return;
    case K::connect:
        if (handlers.pair) handlers.pair();
        return;
    case K::openHelper:
        if (handlers.openHelper) handlers.openHelper();
        return;
    }
}

// Offers "default" first, then the reported models in their order: {"haiku", "default", "opus"}
// becomes default, haiku, opus. Unless connected, "default" is the only regular option.
HelperModelPicker modelPicker(const HelperConnection& connection, const HelperModel& model)
{
    HelperModelPicker picker;
    picker.selected = model.model;
    std::vector<std::string> ids{"default"};
    if (connection.kind == HelperConnection::Kind::connected)
        if (const auto* provider = reported(connection, model.provider))
            for (const auto& id : provider->models)
                if (id != "default") ids.push_back(id);
    for (const auto& id : ids)
        picker.options.push_back({id, HelperToolPresentation::modelLabel(id), modelDetail(model.provider, id), false});
    // A chosen model that is no longer listed is added as a disabled option, so the selection
    // still has an entry to show.
    if (std::find(ids.begin(), ids.end(), model.model) == ids.end())
        picker.options.push_back({model.model, HelperToolPresentation::modelLabel(model.model), std::nullopt, true});
    // Disabled options are passed over, so a model that is not offered gets no hint.
    const auto chosen = std::find_if(picker.options.begin(), picker.options.end(),
                                     [&](const HelperPickerOption& option) { return !option.isDisabled && option.value == model.model; });
    if (chosen != picker.options.end()) picker.hint = modelHint(model.provider, model.model);
    return picker;
}

// Builds the tool options first, since they appear with or without a chosen model; the description
// and failure mark depend on the model.
HelperFeatureRow featureRow(HelperFeature feature, const HelperConnection& connection, const std::optional<HelperModel>& model)
{
    using K = HelperConnection::Kind;
    HelperFeatureRow row;
    row.title = feature == HelperFeature::ask ? Copy::askRow() : Copy::summariesRow();
    row.toolOptions.push_back({std::nullopt, Copy::onThisMac(), Copy::settingsDetailPrivate(), false});
    for (const auto tool : HelperToolPresentation::toolIDs) {
        const std::string id(tool);
        auto detail = toolDetail(connection, id);
        // Has to be worked out before detail is moved into the option on the next line.
        const bool disabled = detail.has_value() || connection.kind == K::checking;
        row.toolOptions.push_back({id, toolName(id), std::move(detail), disabled});
    }
    if (!model) {
        row.description = Copy::settingsPrivate();
        return row;
    }
    row.selectedTool = model->provider;
    row.model = modelPicker(connection, *model);
    const std::string name = toolName(model->provider);
    const auto* provider = connection.kind == K::connected ? reported(connection, model->provider) : nullptr;
    // While checking, the row reads as if the tool were ready, so no failure appears before the
    // first status arrives.
    if (connection.kind == K::checking || (provider && provider->state == State::ready)) {
        row.description = Copy::settingsSentTo(HelperToolPresentation::companyName(model->provider), name);
    } else if (provider && provider->state == State::notLoggedIn) {
        row.description = Copy::notLoggedIn(name, feature);
        row.isFailed = true;
    } else {
        // Reached when the Helper is not connected, or when the tool is unlisted, not installed or
        // in error.
        row.description = Copy::unreachable(name, feature);
        row.isFailed = true;
    }
    return row;
}

} // namespace HelperSettingsSection

} // namespace vellumo
