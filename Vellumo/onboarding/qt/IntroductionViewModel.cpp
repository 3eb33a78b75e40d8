/*
 * Translates the introduction's model and the application's callbacks into maps, lists and strings
 * that QML can bind to. State comes from two sides: the model's observed values, which signal by
 * themselves, and the callbacks in `sources_`, which are polled and have no signal, so `refresh()`
 * must be called when what they report has changed. User actions go the other way, to the model or
 * to a callback, and a callback that was not supplied is skipped or replaced by a default. Actions
 * offered on screen are worked out again from current state when clicked, so QML passes back only
 * names and ids.
 */
#include "onboarding/qt/IntroductionViewModel.h"

#include "Strings.h"
#include "audio/WaveformBars.h"
#include "common/qt/QmlSingleton.h"
#include "downloads/DownloadPace.h"

#include <QQmlEngine>

namespace vellumo {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Indexed by the step's numeric value in `stepName()`, so the order must match the enumerators of
// `OnboardingStep`, and a new step needs its name at the same position.
const char* stepNames[] = {"pitch", "features", "ready", "aiModel", "permissions", "models"};

// These names are what `item()` passes to `ModelDownloadItem::fileStateOf`, so a renamed one must
// change there too. A value outside the enum reads as `checking`.
const char* kindName(IntroductionDownloadRow::Kind kind)
{
    switch (kind) {
    case IntroductionDownloadRow::Kind::notDownloaded: return "notDownloaded";
    case IntroductionDownloadRow::Kind::downloading: return "downloading";
    case IntroductionDownloadRow::Kind::incomplete: return "incomplete";
    case IntroductionDownloadRow::Kind::ready: return "ready";
    case IntroductionDownloadRow::Kind::checking: return "checking";
    }
    return "checking";
}

// What the Helper picture's button asks for, by name: the card shows the download glyph
// for getting the Helper.
const char* helperActionName(HelperAction::Kind kind)
{
    switch (kind) {
    case HelperAction::Kind::copy: return "copy";
    case HelperAction::Kind::open: return "open";
    case HelperAction::Kind::getHelper: return "getHelper";
    case HelperAction::Kind::connect: return "connect";
    case HelperAction::Kind::openHelper: return "openHelper";
    case HelperAction::Kind::getUpdate: return "getUpdate";
    }
    return "open";
}

QVariantMap permissionMap(const PermissionRowLook& look)
{
    // Only done and failed have a status of their own. Everything else becomes "none", and waiting
    // travels separately as `showsWaiting`.
    const char* status = look.status == PermissionRowLook::Status::done     ? "done"
                         : look.status == PermissionRowLook::Status::failed ? "failed"
                                                                            : "none";
    return {{QStringLiteral("title"), qs(look.title)},
            {QStringLiteral("description"), qs(look.description)},
            {QStringLiteral("status"), QString::fromLatin1(status)},
            {QStringLiteral("valueText"), qs(look.valueText)},
            {QStringLiteral("showsWaiting"), look.showsWaiting},
            {QStringLiteral("actionText"), qs(look.actionText)},
            {QStringLiteral("identifier"), qs(look.identifier)}};
}

} // namespace

// Subscribes to the model and then fills the download rows, so that `downloads` has its content
// before QML first reads it. The model is held by reference and must outlive this object; a null
// clock falls back to the system one.
IntroductionViewModel::IntroductionViewModel(IntroductionModel& model, IntroductionSources sources, const Clock* clock,
                                             QObject* parent)
    : QObject(parent), model_(model), sources_(std::move(sources)), clock_(clock ? clock : &Clock::system())
{
    // The destructor removes observers by position: 0 is the step, 1 to 4 the switches in the
    // order below, 5 `usesAITool` and 6 `pickedAITool`. An observer added or moved here needs the
    // same change there, or an id is handed to the wrong value.
    observers_.push_back(model_.step.observe([this](const OnboardingStep&) { Q_EMIT stepChanged(); }));
    const auto choices = [this](const auto&) { Q_EMIT choicesChanged(); };
    observers_.push_back(model_.recordAutomatically.observe(choices));
    observers_.push_back(model_.identifySpeakers.observe(choices));
    observers_.push_back(model_.writeSummaries.observe(choices));
    observers_.push_back(model_.launchAtLogin.observe(choices));
    // Two signals, because the switch itself is notified by `choicesChanged` while `selectedTool`,
    // which also depends on it, is notified by `sourcesChanged`.
    observers_.push_back(model_.usesAITool.observe([this](const bool&) {
        Q_EMIT choicesChanged();
        Q_EMIT sourcesChanged();
    }));
    // The picked tool reaches QML only through `selectedTool`, so `sourcesChanged` is enough.
    observers_.push_back(model_.pickedAITool.observe([this](const std::string&) { Q_EMIT sourcesChanged(); }));
    refresh();
}

IntroductionViewModel::~IntroductionViewModel()
{
    // The model outlives the view model; its observers must not.
    model_.step.removeObserver(observers_[0]);
    model_.recordAutomatically.removeObserver(observers_[1]);
    model_.identifySpeakers.removeObserver(observers_[2]);
    model_.writeSummaries.removeObserver(observers_[3]);
    model_.launchAtLogin.removeObserver(observers_[4]);
    model_.usesAITool.removeObserver(observers_[5]);
    model_.pickedAITool.removeObserver(observers_[6]);
}

// The QML engine calls this to get the singleton, since it could not supply the model and sources
// the constructor needs.
IntroductionViewModel* IntroductionViewModel::create(QQmlEngine* engine, QJSEngine*)
{
    return QmlSingleton<IntroductionViewModel>::take(engine);
}

QString IntroductionViewModel::stepName() const { return QString::fromLatin1(stepNames[step()]); }

// Everything here must depend on the step alone, because `stepChanged` is the property's only
// signal. The message comes from the step's copy, the rest from its chrome.
QVariant IntroductionViewModel::chrome() const
{
    const auto chrome = introductionChrome(model_.step());
    return QVariantMap{{QStringLiteral("eyebrow"), qs(chrome.eyebrow)},
            {QStringLiteral("title"), qs(chrome.title)},
            {QStringLiteral("description"), qs(chrome.description)},
            {QStringLiteral("message"), qs(onboardingCopy(model_.step()).message)},
            {QStringLiteral("hasBack"), chrome.hasBack},
            {QStringLiteral("showsWaveform"), chrome.showsWaveform},
            {QStringLiteral("forwardLabel"), qs(chrome.forwardLabel)},
            {QStringLiteral("forwardIdentifier"), qs(chrome.forwardIdentifier)},
            {QStringLiteral("forwardFinishes"), chrome.forwardFinishes},
            {QStringLiteral("footerIdentifier"), qs(chrome.footerIdentifier)}};
}

// Asks for 48 placeholder bars with the current step's seed. The heights are widened to double,
// the number type QML works with.
QVariant IntroductionViewModel::bars() const
{
    QVariantList list;
    for (float height : WaveformBars::placeholder(introductionChrome(model_.step()).waveformSeed, 48).heights)
        list.append(static_cast<double>(height));
    return list;
}

// The property is CONSTANT, so a binding does not follow a later change: a text that can vary
// while the introduction is open belongs in a property with a signal, as
// `launchAtLoginDescription` does. The messages of the features and models steps are included
// because `chrome` carries only the current step's message.
QVariant IntroductionViewModel::texts() const
{
    using S = Strings;
    return QVariantMap{
        {QStringLiteral("automaticTitle"), qs(S::localized("settings.automaticRecording.title", "Label of the switch that records meetings automatically."))},
        {QStringLiteral("automaticDescription"), qs(S::localized("settings.automaticRecording.description", "What automatic recording does."))},
        {QStringLiteral("speakersTitle"), qs(S::localized("settings.identifySpeakers.title", "Label of the switch that tells voices apart."))},
        {QStringLiteral("speakersDescription"), qs(S::localized("settings.identifySpeakers.description", "What telling voices apart does."))},
        {QStringLiteral("summariesTitle"), qs(S::localized("settings.summaries.title", "Label of the switch that writes meeting summaries."))},
        {QStringLiteral("summariesDescription"), qs(S::localized("settings.summaries.description", "What automatic summaries do."))},
        {QStringLiteral("launchAtLoginTitle"), qs(S::localized("settings.launchAtLogin.title", "Label of the switch that opens the app at login."))},
        {QStringLiteral("loginItemsAction"), qs(S::localized("settings.loginItems.action", "Button that opens the desktop's startup applications."))},
        {QStringLiteral("loginItemsHelp"), qs(S::localized("settings.loginItems.help", "Tooltip of the startup applications button."))},
        {QStringLiteral("analyticsTitle"), qs(S::localized("settings.analytics.title", "Label of the switch that sends anonymous usage data."))},
        {QStringLiteral("analyticsDescription"), qs(S::localized("onboarding.analytics.description", "What usage analytics collects, and where to change it later."))},
        {QStringLiteral("closingNote"), qs(S::localized("onboarding.permissions.closingNote", "Note under the two permission rows of the introduction."))},
        {QStringLiteral("localTitle"), qs(S::localized("helper.onThisMac", "The picker entry for the models that run on this computer."))},
        {QStringLiteral("localDescription"), qs(S::localized("helper.settings.private", "The text under a feature that runs on this computer."))},
        {QStringLiteral("toolTitle"), qs(S::localized("helper.settings.inviteTitle", "Title of the card that offers the user's AI tools."))},
        {QStringLiteral("toolDescription"), qs(S::localized("onboarding.aiModel.toolDescription", "The line under the AI tool card's title."))},
        {QStringLiteral("pause"), qs(S::localized("modelDownload.pause", "Button that pauses a running model download; what arrived is kept."))},
        {QStringLiteral("resume"), qs(S::localized("modelDownload.resume", "Button that continues a paused model download where it stopped."))},
        {QStringLiteral("retry"), qs(S::localized("modelDownload.retry", "Button that tries a failed model download again, continuing from what arrived."))},
        {QStringLiteral("featuresMessage"), qs(onboardingCopy(OnboardingStep::features).message)},
        {QStringLiteral("modelsMessage"), qs(onboardingCopy(OnboardingStep::models).message)},
    };
}

QVariant IntroductionViewModel::features() const
{
    QVariantList list;
    for (OnboardingFeature feature : allOnboardingFeatures)
        list.append(QVariantMap{{QStringLiteral("name"), qs(onboardingFeatureName(feature))},
                                {QStringLiteral("detail"), qs(onboardingFeatureDetail(feature))}});
    return list;
}

void IntroductionViewModel::setLaunchAtLogin(bool on)
{
    // The signal below also makes QML read `loginAwaitsApproval` and the description again;
    // neither has an observer of its own.
    model_.setLaunchAtLogin(on);
    // The switch shows what the system reports, which may differ from what was asked.
    Q_EMIT choicesChanged();
}

QString IntroductionViewModel::launchAtLoginDescription() const
{
    // A registered login item that still awaits approval would not explain itself by the switch
    // alone, so the pending text replaces the usual reason.
    if (model_.loginItemAwaitsApproval())
        return qs(Strings::localized("settings.launchAtLogin.pendingApproval", "The login item is registered but awaits approval."));
    return qs(Strings::localized("settings.launchAtLogin.reason", "Why to open the app at login: it cannot catch a meeting it is not running for."));
}

// The analytics setting is not among the observed values, so this setter sends the signal itself.
// Writing the value it already has, such as true over true, reaches neither the model nor QML.
void IntroductionViewModel::setAnalyticsEnabled(bool on)
{
    if (on == model_.analyticsEnabled()) return;
    model_.setAnalyticsEnabled(on);
    Q_EMIT choicesChanged();
}

// Without a source this is a default-constructed connection, so the callers need no null check.
HelperConnection IntroductionViewModel::helperConnection() const
{
    return sources_.helperConnection ? sources_.helperConnection() : HelperConnection{};
}

QVariant IntroductionViewModel::helperBridge() const
{
    const auto look = helperBridgeLook(helperConnection());
    // With no look the map holds `isShown` alone; QML must check it before reading the other keys,
    // which are undefined then.
    if (!look) return QVariantMap{{QStringLiteral("isShown"), false}};
    QStringList tools;
    // Lists the display names of all known tool ids, whatever the connection reports about them.
    for (const auto tool : HelperToolPresentation::toolIDs) tools << qs(HelperModel::displayNameForProvider(tool));
    return QVariantMap{{QStringLiteral("isShown"), true},
                       {QStringLiteral("title"), qs(look->title)},
                       {QStringLiteral("text"), qs(look->text)},
                       {QStringLiteral("actionTitle"), qs(look->actionLabel)},
                       {QStringLiteral("action"), QString::fromLatin1(helperActionName(look->action.kind))},
                       {QStringLiteral("tools"), tools},
                       {QStringLiteral("appCaption"), qs(ui::HelperCopy::bridgeVellumo())},
                       {QStringLiteral("helperCaption"), qs(ui::HelperCopy::helperRowTitle())},
                       {QStringLiteral("toolsCaption"), qs(ui::HelperCopy::bridgeYourTool())}};
}

bool IntroductionViewModel::showsToolList() const { return helperConnection().kind == HelperConnection::Kind::connected; }

// Returns a copy, as the card is local to this call. No card, or a card of another kind than the
// tool list, gives an empty list, which leaves `toolRows()` empty and `performToolAction()` with
// nothing to do.
std::vector<HelperToolRow> IntroductionViewModel::tools() const
{
    const auto card = HelperToolPresentation::toolsCard(helperConnection());
    if (!card || card->kind != HelperToolsCard::Kind::tools) return {};
    return card->tools;
}

QVariant IntroductionViewModel::toolRows() const
{
    QVariantList list;
    for (const auto& row : tools()) {
        // Both action keys are added only when the row has a title and an action. For other rows
        // they stay undefined in QML, which is how it can tell that there is no button.
        QVariantMap map{{QStringLiteral("id"), qs(row.id)},
                        {QStringLiteral("name"), qs(row.name)},
                        {QStringLiteral("description"), qs(row.description)},
                        {QStringLiteral("isReady"), row.isReady},
                        {QStringLiteral("isMuted"), row.isMuted}};
        // The row's button hands back the tool's id; the view model looks its action up again.
        if (row.actionTitle && row.action) {
            map.insert(QStringLiteral("actionTitle"), qs(*row.actionTitle));
            map.insert(QStringLiteral("action"), qs(row.id));
        }
        list.append(map);
    }
    return list;
}

// The result is a provider id, or an invalid QVariant (undefined in QML) when the Helper is not
// connected or no tool qualifies.
QVariant IntroductionViewModel::selectedTool() const
{
    if (!showsToolList()) return {};
    const auto& picked = model_.pickedAITool();
    // The model stores "nothing picked" as an empty string, while the decision expects an absent
    // value; passing "" through would look like a pick of a tool with an empty id.
    const auto tool = OnboardingDecision::preselectedTool(
        model_.usesAITool(), picked.empty() ? std::nullopt : std::optional<std::string>(picked), helperConnection().providers);
    return tool ? QVariant(qs(tool->provider)) : QVariant();
}

bool IntroductionViewModel::helperBusy() const { return sources_.helperBusy && sources_.helperBusy(); }

// A missing source reads as `notAsked`, here and for system audio, so the row is still drawn.
QVariant IntroductionViewModel::microphoneRow() const
{
    return permissionMap(permissionRowLook(PermissionKind::microphone,
                                           sources_.microphone ? sources_.microphone() : PermissionGrant::notAsked));
}

QVariant IntroductionViewModel::systemAudioRow() const
{
    return permissionMap(permissionRowLook(PermissionKind::systemAudio,
                                           sources_.systemAudio ? sources_.systemAudio() : PermissionGrant::notAsked));
}

void IntroductionViewModel::goForward() { model_.goForward(); }

void IntroductionViewModel::goBack() { model_.goBack(); }

// Sends no signal itself: the observer on `pickedAITool` does that. The id is stored without
// checking it against the list.
void IntroductionViewModel::pickTool(const QString& id) { model_.pickedAITool.set(id.toStdString()); }

// Nothing is signalled here; the changed connection shows once `sourcesChanged` is next sent,
// normally through `refresh()`.
void IntroductionViewModel::disconnectHelper()
{
    if (sources_.unpairHelper) sources_.unpairHelper();
}

// The look is computed again at the click, so the action fits the connection as it is now and not
// as it was last drawn. If there is no picture any more, the click does nothing.
void IntroductionViewModel::performHelperAction()
{
    if (const auto look = helperBridgeLook(helperConnection())) HelperSettingsSection::perform(look->action, sources_.helperActions);
}

// Finds the action by id in a freshly built list. An unknown id, or a row without an action, does
// nothing. The loop runs over its own copy, so an action that changes the connection does not
// disturb it.
void IntroductionViewModel::performToolAction(const QString& tool)
{
    for (const auto& row : tools())
        if (row.action && qs(row.id) == tool) HelperSettingsSection::perform(*row.action, sources_.helperActions);
}

// Uses the same `permissionRowLook` as the two row properties, so the button does what the row's
// look says for the current grant. Any `kind` other than "microphone" is taken as system audio.
void IntroductionViewModel::permissionAction(const QString& kind)
{
    const bool microphone = kind == QLatin1String("microphone");
    const auto grant = microphone ? (sources_.microphone ? sources_.microphone() : PermissionGrant::notAsked)
                                  : (sources_.systemAudio ? sources_.systemAudio() : PermissionGrant::notAsked);
    const auto look = permissionRowLook(microphone ? PermissionKind::microphone : PermissionKind::systemAudio, grant);
    if (look.action == PermissionRowLook::Action::requestAccess) {
        auto& request = microphone ? sources_.requestMicrophone : sources_.requestSystemAudio;
        if (request) request();
    } else if (look.action == PermissionRowLook::Action::openSystemSettings && sources_.openPermissionSettings) {
        sources_.openPermissionSettings(microphone ? PermissionKind::microphone : PermissionKind::systemAudio);
    }
    // Runs even if no action was taken, so a row drawn from an outdated grant is corrected. It
    // shows only what is known by now; an answer that arrives later needs its own `refresh()`.
    refresh();
}

void IntroductionViewModel::openLoginItems()
{
    if (sources_.openLoginItems) sources_.openLoginItems();
}

// The id is the one `item()` put into the row. The callback starts, retries or resumes; the row
// changes on screen at the next `refresh()`.
void IntroductionViewModel::download(const QString& rowId)
{
    if (sources_.download) sources_.download(rowId.toStdString());
}

void IntroductionViewModel::pause(const QString& rowId)
{
    if (sources_.pause) sources_.pause(rowId.toStdString());
}

void IntroductionViewModel::shown()
{
    if (sources_.shown) sources_.shown();
}

// Each visibility change calls exactly one of the two callbacks, if it is set, so QML has to
// report both the appearance and the disappearance.
void IntroductionViewModel::helperScreenVisible(bool visible)
{
    auto& call = visible ? sources_.helperScreenAppeared : sources_.helperScreenDisappeared;
    if (call) call();
}

// Builds one list row from plain data. Which fields are filled depends on the kind and on whether
// the row is paused; the others keep their defaults.
ModelDownloadItem IntroductionViewModel::item(const IntroductionDownloadRow& row)
{
    ModelDownloadItem item;
    item.rowId = qs(row.id);
    item.name = qs(row.title);
    item.iconName = qs(row.icon);
    // An incomplete row shows what has arrived in place of the full size, plus what is missing
    // when that text is not empty. Other kinds show the size and no missing part.
    const bool incomplete = row.kind == IntroductionDownloadRow::Kind::incomplete;
    item.fileState = ModelDownloadItem::fileStateOf(
        kindName(row.kind), row.fraction, qs(incomplete ? row.downloaded : row.size),
        incomplete && !row.missing.empty() ? std::optional<QString>(qs(row.missing)) : std::nullopt);
    item.error = qs(row.error);
    // An invalid QVariant, undefined in QML, means the row is not blocked.
    item.blockedReason = row.blockedReason ? QVariant(qs(*row.blockedReason)) : QVariant();
    // Paused is tested first, so a paused row gets neither pace nor pause button even if its kind
    // is still downloading. The text needs bytes, so the fraction is applied to the estimated
    // size: 0.25 of 400,000,000 gives 100,000,000, with any remainder cut off.
    if (row.paused) {
        item.isPaused = true;
        item.pausedText = qs(downloadPausedText(static_cast<std::int64_t>(*row.paused * row.estimatedBytes),
                                                Strings::formattingLocale()));
    } else if (row.kind == IntroductionDownloadRow::Kind::downloading) {
        item.paceText = qs(downloadPaceText(row.bytesPerSecond, row.secondsLeft, Strings::formattingLocale()));
        item.canPause = true;
    }
    return item;
}

// Rebuilds all download rows; without a source the list becomes empty.
void IntroductionViewModel::refresh()
{
    std::vector<ModelDownloadItem> items;
    if (sources_.downloadRows)
        for (const auto& row : sources_.downloadRows()) items.push_back(item(row));
    // The `downloads` property is CONSTANT, so its changes reach QML through the list model, not
    // through the signal below. The rows are replaced first, so that handlers of `sourcesChanged`
    // already find the new ones.
    downloads_.setRows(std::move(items));
    Q_EMIT sourcesChanged();
}

} // namespace vellumo
