#include "SettingsPageViewModel.h"

#include "common/qt/QmlSingleton.h"
#include "settings/SettingsCopy.h"
#include "settings/SettingsModel.h"

#include "Strings.h"
#include "analytics/Analytics.h"
#include "analytics/AnalyticsConsent.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QVariantList>

#include <chrono>
#include <thread>

namespace vellumo {

namespace Copy = ui::SettingsCopy;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
QString q(const std::optional<std::string>& text) { return text ? QString::fromStdString(*text) : QString(); }
std::string s(const QString& text) { return text.toStdString(); }

QString statusName(RowStatus status)
{
    switch (status) {
    case RowStatus::done: return QStringLiteral("done");
    case RowStatus::failed: return QStringLiteral("failed");
    case RowStatus::pending: return QStringLiteral("pending");
    case RowStatus::none: break;
    }
    return {};
}

QVariantMap permissionMap(const PermissionRow& row, const QString& title, const QString& pane, const QString& help)
{
    return {{"title", title},
            {"value", q(row.value)},
            {"detail", q(row.detail)},
            {"action", q(row.action)},
            {"status", statusName(row.status())},
            {"pane", pane},
            {"help", help},
            // The microphone's first ask is a request; every other button opens the desktop's settings.
            {"requests", row.kind == PermissionRow::Kind::notRequested && pane == QStringLiteral("microphone")}};
}

QVariantList pickerOptions(const std::vector<HelperPickerOption>& options)
{
    QVariantList out;
    for (const auto& option : options)
        out.push_back(QVariantMap{{"value", option.value ? q(*option.value) : QString()},
                                  {"label", q(option.label)},
                                  {"detail", q(option.detail)},
                                  {"isDisabled", option.isDisabled}});
    return out;
}

QVariantMap featureMap(const HelperFeatureRow& row, const QString& identifier)
{
    QVariantMap map{{"title", q(row.title)},
                    {"description", q(row.description)},
                    {"isFailed", row.isFailed},
                    {"options", pickerOptions(row.toolOptions)},
                    {"selected", row.selectedTool ? q(*row.selectedTool) : QString()},
                    {"identifier", identifier},
                    {"hasModel", row.model.has_value()}};
    if (row.model) {
        map["modelOptions"] = pickerOptions(row.model->options);
        map["modelSelected"] = q(row.model->selected);
        map["modelHint"] = q(row.model->hint);
    }
    return map;
}

HelperFeature featureOf(const QString& feature) { return feature == QStringLiteral("ask") ? HelperFeature::ask : HelperFeature::summaries; }

std::optional<SystemSettingsPane> paneOf(const QString& pane)
{
    if (pane == QStringLiteral("microphone")) return SystemSettingsPane::microphone;
    if (pane == QStringLiteral("screenCapture")) return SystemSettingsPane::screenCapture;
    if (pane == QStringLiteral("notifications")) return SystemSettingsPane::notifications;
    if (pane == QStringLiteral("loginItems")) return SystemSettingsPane::loginItems;
    return std::nullopt;
}

// The keys whose changes the page shows, whoever writes them.
constexpr const char* watchedKeys[] = {
    Settings::Key::automaticMeetingDetection, Settings::Key::transcriptionEnabled, Settings::Key::transcriptionEngine,
    Settings::Key::liveDraftEnabled, Settings::Key::liveTranscriptOn, Settings::Key::llmCorrectionEnabled,
    Settings::Key::llmCorrectionRequiresPower, Settings::Key::automaticSummary, Settings::Key::shareDraftsAfterSummary,
    Settings::Key::semanticIndexEnabled, Settings::Key::languageModel, Settings::Key::summaryLanguageModel,
    Settings::Key::askLanguageModel, Settings::Key::summaryHelperModel, Settings::Key::askHelperModel,
    Settings::Key::diarizeSpeakers, Settings::Key::mcpServerEnabled, Settings::Key::analyticsEnabled,
    Settings::Key::microphoneDeviceUID};

} // namespace

SettingsPageViewModel::SettingsPageViewModel(SettingsPageServices services, QObject* parent)
    : QObject(parent), services_(std::move(services))
{
    if (services_.store)
        for (const char* key : watchedKeys)
            keyObservers_.push_back(services_.store->observe(key, [this](const std::string&) { somethingChanged(); }));
    if (auto& model = services_.model) {
        auto notify = [this] { rebuild(); };
        modelObservers_.push_back(model->checks.observeChanges(notify));
        modelObservers_.push_back(model->usage.observeChanges(notify));
        modelObservers_.push_back(model->loginItem.observeChanges(notify));
        modelObservers_.push_back(model->notifications.observeChanges(notify));
        modelObservers_.push_back(model->storageError.observeChanges(notify));
    }
    // Coming back to the program while the page is shown reads the checks again.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive && isShown_) applicationActivated();
        });
    rebuild();
}

SettingsPageViewModel::~SettingsPageViewModel()
{
    *alive_ = false;
    keyObservers_.clear();
    for (auto& stop : modelObservers_) stop();
    deviceWatch_.reset();
}

SettingsPageViewModel* SettingsPageViewModel::create(QQmlEngine* engine, QJSEngine*)
{
    return QmlSingleton<SettingsPageViewModel>::take(engine);
}

void SettingsPageViewModel::somethingChanged()
{
    // Store observers run on the writer's thread; the page is rebuilt once on the main thread.
    QPointer<SettingsPageViewModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self) self->rebuild();
        },
        Qt::QueuedConnection);
}

void SettingsPageViewModel::shown()
{
    if (isShown_) return;
    isShown_ = true;
    // Each showing measures the folder again before the storage figures show.
    isChecking_ = true;
    if (services_.model) {
        std::weak_ptr<bool> alive = alive_;
        services_.model->refresh([this, alive] {
            if (alive.expired() || !*alive.lock()) return;
            isChecking_ = false;
            rebuild();
        });
    } else {
        isChecking_ = false;
    }
    if (services_.helper.refreshThenPoll) services_.helper.refreshThenPoll();
    refreshDevices();
    if (services_.watchInputDevices) {
        QPointer<SettingsPageViewModel> self(this);
        deviceWatch_ = services_.watchInputDevices([self] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self] {
                    if (self) self->refreshDevices();
                },
                Qt::QueuedConnection);
        });
    }
    rebuild();
}

void SettingsPageViewModel::refreshDevices()
{
    if (!services_.inputDevices) return;
    // Asking the sound server may wait on it: off the main thread, applied back on it.
    QPointer<SettingsPageViewModel> self(this);
    std::thread([list = services_.inputDevices, self] {
        auto devices = list();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, devices = std::move(devices)]() mutable {
                if (!self) return;
                self->devices_ = std::move(devices);
                self->rebuild();
            },
            Qt::QueuedConnection);
    }).detach();
}

void SettingsPageViewModel::hidden()
{
    if (!isShown_) return;
    isShown_ = false;
    if (services_.helper.stopPolling) services_.helper.stopPolling();
    deviceWatch_.reset();
}

void SettingsPageViewModel::applicationActivated()
{
    if (services_.model) services_.model->refresh();
}

void SettingsPageViewModel::capture(int settingKey)
{
    const auto key = static_cast<AnalyticsEvent::SettingKey>(settingKey);
    Analytics::capture(std::chrono::system_clock::now(), [key] { return AnalyticsEvent::SettingsChanged{key}; });
}

void SettingsPageViewModel::setLaunchAtLogin(bool on)
{
    if (services_.model) services_.model->setLaunchAtLogin(on);
    rebuild();
}

void SettingsPageViewModel::setBound(const QString& key, bool on)
{
    if (!services_.store) return;
    using K = AnalyticsEvent::SettingKey;
    struct Bound {
        const char* key;
        void (*write)(bool, SettingsStore&);
        std::optional<K> event;
    };
    static const Bound bound[] = {
        {Settings::Key::llmCorrectionRequiresPower, Settings::setLlmCorrectionRequiresPower, K::backgroundWorkRequiresPower},
        {Settings::Key::transcriptionEnabled, Settings::setTranscriptionEnabled, K::transcriptionEnabled},
        {Settings::Key::diarizeSpeakers, Settings::setDiarizeSpeakers, K::speakerIdentification},
        {Settings::Key::liveDraftEnabled, Settings::setLiveDraftEnabled, std::nullopt},
        {Settings::Key::llmCorrectionEnabled, Settings::setLlmCorrectionEnabled, K::review},
        {Settings::Key::automaticSummary, Settings::setAutomaticSummary, K::automaticSummary},
        {Settings::Key::shareDraftsAfterSummary, Settings::setShareDraftsAfterSummary, K::shareDrafts},
        {Settings::Key::semanticIndexEnabled, Settings::setSemanticIndexEnabled, K::semanticIndex},
    };
    const std::string name = s(key);
    for (const auto& entry : bound) {
        if (name != entry.key) continue;
        const bool before = Settings::boolean(entry.key, *services_.store, !on);
        entry.write(on, *services_.store);
        if (before == on) return; // no change, nothing to record
        if (entry.event) capture(static_cast<int>(*entry.event));
        if (name == Settings::Key::liveDraftEnabled && on && services_.liveDraftTurnedOn) services_.liveDraftTurnedOn();
        return;
    }
}

void SettingsPageViewModel::setAutomaticRecording(bool on)
{
    if (!services_.store) return;
    Settings::setAutomaticMeetingDetection(on, *services_.store);
    capture(static_cast<int>(AnalyticsEvent::SettingKey::automaticDetection));
}

void SettingsPageViewModel::setMicrophone(const QString& uid)
{
    if (!services_.store) return;
    // The system default is stored as the empty text, not as an absent key.
    services_.store->set(Settings::Key::microphoneDeviceUID, s(uid));
    capture(static_cast<int>(AnalyticsEvent::SettingKey::microphone));
}

void SettingsPageViewModel::setLiveTranscript(bool on)
{
    if (services_.store) Settings::setLiveTranscriptOn(on, *services_.store);
}

void SettingsPageViewModel::setMcpEnabled(bool on)
{
    if (!services_.store) return;
    Settings::setMcpServerEnabled(on, *services_.store);
    Analytics::capture(std::chrono::system_clock::now(), [on] { return AnalyticsEvent::McpToggled{on}; });
    if (!on) isTokenRevealed_ = false;
}

void SettingsPageViewModel::rotateToken()
{
    if (services_.rotateToken) services_.rotateToken();
}

void SettingsPageViewModel::toggleTokenRevealed()
{
    isTokenRevealed_ = !isTokenRevealed_;
    rebuild();
}

void SettingsPageViewModel::copy(const QString& text)
{
    if (services_.copy && !text.trimmed().isEmpty()) services_.copy(s(text));
}

void SettingsPageViewModel::setAnalytics(bool on)
{
    if (!services_.store) return;
    SettingsStore& store = *services_.store;
    if (on) {
        AnalyticsConsent::setEnabled(true, store);
        if (AnalyticsConsent::isEnabled(store) && services_.installAnalytics)
            services_.installAnalytics();
        else if (!AnalyticsConsent::isEnabled(store))
            Analytics::reset();
        return;
    }
    // The last event goes out before the sink is dropped.
    Analytics::capture(std::chrono::system_clock::now(), [] { return AnalyticsEvent::AnalyticsDisabled{}; });
    Analytics::flush();
    Analytics::reset();
    AnalyticsConsent::setEnabled(false, store);
    AnalyticsConsent::resetAnonymousID(store);
}

void SettingsPageViewModel::requestMicrophone()
{
    if (services_.model) services_.model->requestMicrophoneAccess();
}

void SettingsPageViewModel::openSystemSettings(const QString& pane)
{
    const auto which = paneOf(pane);
    if (!which || !services_.openSystemSettings) return;
    if (!services_.openSystemSettings(*which)) {
        notice_ = q(SystemSettingsLinks::whereToLook(*which));
        Q_EMIT changed();
    }
}

void SettingsPageViewModel::dismissNotice()
{
    notice_.clear();
    Q_EMIT changed();
}

void SettingsPageViewModel::revealRecordings()
{
    if (services_.revealFolder && services_.model) services_.revealFolder(services_.model->recordingsRoot());
}

void SettingsPageViewModel::askDeleteAll()
{
    isConfirmingDelete_ = true;
    rebuild();
}

void SettingsPageViewModel::cancelDeleteAll()
{
    isConfirmingDelete_ = false;
    rebuild();
}

void SettingsPageViewModel::confirmDeleteAll()
{
    isConfirmingDelete_ = false;
    if (services_.model) services_.model->deleteAllRecordings();
    rebuild();
}

void SettingsPageViewModel::clickVersion()
{
    if (clicks_.click()) {
        isShowingModels_ = true;
        rebuild();
    }
}

void SettingsPageViewModel::closeModels()
{
    isShowingModels_ = false;
    rebuild();
}

void SettingsPageViewModel::chooseTool(const QString& feature, const QString& tool)
{
    if (!services_.store) return;
    const std::optional<std::string> picked = tool.isEmpty() ? std::nullopt : std::optional<std::string>(s(tool));
    if (auto request = HelperSettingsSection::chooseTool(picked, featureOf(feature), *services_.store, services_.physicalMemory)) {
        privacyRequest_ = std::move(request); // replaces an open one
    }
    rebuild();
}

void SettingsPageViewModel::chooseModel(const QString& feature, const QString& model)
{
    if (services_.store) HelperSettingsSection::chooseModel(s(model), featureOf(feature), *services_.store, services_.physicalMemory);
    rebuild();
}

HelperConnection SettingsPageViewModel::helperConnection() const
{
    const auto& helper = services_.helper;
    if (!helper.hasStatus || !helper.state) return {};
    return HelperSettingsSection::connection(helper.hasStatus(), helper.state(),
                                             helper.providers ? helper.providers() : std::vector<HelperStatusReport::Provider>{},
                                             helper.isInstalled && helper.isInstalled());
}

std::optional<HelperToolsCard> SettingsPageViewModel::toolsCard() const
{
    return HelperToolPresentation::toolsCard(helperConnection());
}

void SettingsPageViewModel::performCardAction()
{
    const auto card = toolsCard();
    if (card && card->action) HelperSettingsSection::perform(*card->action, services_.helper.actions);
}

void SettingsPageViewModel::performToolAction(int row)
{
    const auto card = toolsCard();
    if (!card || row < 0 || row >= static_cast<int>(card->tools.size())) return;
    const auto& tool = card->tools[static_cast<std::size_t>(row)];
    if (tool.action) HelperSettingsSection::perform(*tool.action, services_.helper.actions);
}

void SettingsPageViewModel::disconnectHelper()
{
    if (services_.helper.unpair) services_.helper.unpair();
}

void SettingsPageViewModel::confirmPrivacy()
{
    auto request = std::move(privacyRequest_);
    privacyRequest_.reset();
    if (request && services_.store) request->confirm(*services_.store);
    rebuild();
}

void SettingsPageViewModel::closePrivacy()
{
    privacyRequest_.reset();
    rebuild();
}

QVariant SettingsPageViewModel::texts() const
{
    auto t = [](const char* key, const char* comment) { return q(Strings::localized(key, comment)); };
    return QVariantMap{
        {"page", t("settings.pane.accessibleName", "Accessible name of the scrolling settings page.")},
        {"general", q(Copy::sectionGeneral())},
        {"launchAtLogin", t("settings.launchAtLogin.title", "Switch that registers the application as a login item.")},
        {"loginItemsAction", t("settings.loginItems.action", "Button opening the desktop's list of programs started at login.")},
        {"loginItemsHelp", t("settings.loginItems.help", "Tooltip naming where the login items are managed.")},
        {"batteryPause", q(Copy::batteryPauseTitle())},
        {"batteryPauseDescription", q(Copy::batteryPauseDescription())},
        {"recording", q(Copy::sectionRecording())},
        {"automaticRecording", t("settings.automaticRecording.title", "Switch that records meetings without being asked.")},
        {"automaticRecordingDescription",
         t("settings.automaticRecording.description", "Recording starts on its own and stops on its own.")},
        {"microphone", q(Copy::microphoneTitle())},
        {"microphoneDescription", q(Copy::microphoneDescription())},
        {"transcription", q(Copy::sectionTranscription())},
        {"transcribe", q(Copy::transcribeAutomaticallyTitle())},
        {"identifySpeakers", t("settings.identifySpeakers.title", "Switch that tells voices apart.")},
        {"identifySpeakersDescription", t("settings.identifySpeakers.description", "What speaker identification does.")},
        {"liveTranscript", t("settings.liveTranscript.title", "Switch that shows the transcript while a meeting records.")},
        {"liveDraft", t("settings.liveDraft.title", "Switch that shows quick draft text while recording.")},
        {"liveDraftDescription", t("settings.liveDraft.description", "What the quick draft text is.")},
        {"review", q(Copy::sectionTranscriptReview())},
        {"reviewTitle", q(Copy::reviewTitle())},
        {"reviewDescription", q(Copy::reviewDescription())},
        {"mcp", q(Copy::sectionMcp())},
        {"mcpTitle", q(Copy::mcpTitle())},
        {"mcpDescription", q(Copy::mcpDescription())},
        {"mcpServer", q(Copy::mcpServer())},
        {"mcpUrl", q(Copy::mcpUrl())},
        {"mcpTransport", q(Copy::mcpTransport())},
        {"mcpTransportValue", q(Copy::mcpTransportValue())},
        {"mcpToken", q(Copy::mcpToken())},
        {"mcpTokenDescription", q(Copy::mcpTokenDescription())},
        {"mcpTokenMasked", q(Copy::mcpTokenMasked())},
        {"mcpReveal", t("settings.mcp.token.reveal", "Button that shows the MCP access token in full.")},
        {"mcpHide", t("settings.mcp.token.hide", "Button that masks the MCP access token again.")},
        {"mcpClientConfig", t("settings.mcp.clientConfig.title", "Settings row title over a ready-made configuration for MCP clients.")},
        {"mcpClientConfigDescription",
         t("settings.mcp.clientConfig.description", "Settings row description: paste this into an MCP client's configuration file.")},
        {"mcpRegenerateTitle", q(Copy::mcpRegenerateTitle())},
        {"mcpRegenerateDescription", q(Copy::mcpRegenerateDescription())},
        {"mcpRegenerateAction", q(Copy::mcpRegenerateAction())},
        {"copy", q(Copy::copyValue())},
        {"copied", t("settings.copied", "Label of a copy button right after it copied.")},
        {"summary", q(Copy::sectionSummaryAndAsk())},
        {"summaryA11y", q(Copy::sectionSummaryAndAskA11y())},
        {"summaries", t("settings.summaries.title", "Switch that writes meeting summaries.")},
        {"summariesDescription", t("settings.summaries.descriptionLong", "What a summary contains and when it is written.")},
        {"shareDrafts", t("settings.shareDrafts.title", "Switch for writing the follow-up e-mail and minutes after each summary.")},
        {"shareDraftsDescription", t("settings.shareDrafts.description", "What the follow-up drafts are.")},
        {"semanticIndex", q(Copy::semanticIndexTitle())},
        {"semanticIndexDescription", q(Copy::semanticIndexDescription())},
        {"helper", t("helper.sectionTitle", "Heading of the Helper settings section.")},
        {"helperIntro", t("helper.settings.intro", "Line under the Helper heading.")},
        {"helperModelRow", t("helper.settings.modelRow", "Settings row label for the AI tool's model.")},
        {"helperToolsTitle", t("helper.settings.toolsTitle", "Heading of the AI tool list.")},
        {"helperReady", t("helper.settings.ready", "Badge of an AI tool that is ready.")},
        {"helperConnected", t("helper.connected", "Status while Vellumo Helper is connected.")},
        {"helperThroughHelper", t("helper.settings.throughHelper", "Line after the connected status.")},
        {"helperDisconnect", t("helper.disconnect", "Button that disconnects Vellumo Helper.")},
        {"helperCancel", t("helper.privacyCancel", "Cancel button of the transcript confirmation.")},
        {"privacy", q(Copy::sectionPrivacy())},
        {"microphonePermission", t("permission.microphone.title", "Name of the microphone permission.")},
        {"systemAudioPermission", t("permission.systemAudio.settingsTitle", "Title of the system audio row in Settings.")},
        {"notificationsPermission", q(Copy::privacyNotificationsTitle())},
        {"analytics", t("settings.analytics.title", "Switch that sends anonymous usage data.")},
        {"analyticsDescription", t("settings.analytics.description", "What usage analytics collects.")},
        {"helperRowTitle", t("helper.helperRowTitle", "Name of the companion Helper application.")},
        {"helperPrivacyLine", t("helper.privacySettingsLine", "Choosing a model through the Helper sends transcripts off this computer.")},
        {"storage", q(Copy::sectionStorage())},
        {"storageFolder", q(Copy::storageFolder())},
        {"storageLocation", q(Copy::storageLocation())},
        {"storageRecordings", q(Copy::storageRecordings())},
        {"storageDeleteAll", q(Copy::storageDeleteAllTitle())},
        {"storageDeleteAllAction", q(Copy::storageDeleteAllAction())},
        {"reveal", t("action.revealInFinder", "Shows a file or folder in the file manager.")},
        {"revealHelp", q(Copy::storageRevealHelp())},
        {"cancel", t("settings.cancel", "Cancel button of a settings confirmation.")},
        {"about", q(Copy::sectionAbout())},
        {"version", q(Copy::aboutVersion())},
        {"rosterTitle", q(Copy::aboutRosterTitle())},
        {"rosterDescription", q(Copy::aboutRosterDescription())},
        {"rosterDone", q(Copy::aboutRosterDone())},
        {"privacyMicrophoneRequest", q(Copy::privacyMicrophoneRequest())},
        {"privacyMicrophoneOpen", q(Copy::privacyMicrophoneOpen())},
        {"privacySystemAudioOpen", q(Copy::privacySystemAudioOpen())},
        {"privacyNotificationsOpen", q(Copy::privacyNotificationsOpen())},
        {"modelPause", q(Strings::localized("modelDownload.pause", "Button that pauses a running model download; what arrived is kept."))},
        {"modelResume", q(Strings::localized("modelDownload.resume", "Button that continues a paused model download where it stopped."))},
    };
}

void SettingsPageViewModel::rebuild()
{
    refreshModels();
    QVariantMap page;
    const SettingsStore* store = services_.store;
    auto flag = [store](const char* key, bool fallback) { return store ? Settings::boolean(key, *store, fallback) : fallback; };
    const SettingsModel* model = services_.model.get();
    const auto locale = Strings::formattingLocale();

    page["banner"] = model ? q(problemLine(model->firstFailure())) : QString();

    const auto login = model ? model->loginItem() : SettingsModel::LoginState::notRegistered;
    page["general"] = QVariantMap{
        {"launchAtLogin", login != SettingsModel::LoginState::notRegistered},
        {"pendingApproval", login == SettingsModel::LoginState::pendingApproval},
        {"launchDescription", login == SettingsModel::LoginState::pendingApproval
                                  ? q(Strings::localized("settings.launchAtLogin.pendingApproval",
                                                         "Shown when the login entry still waits for the user's approval."))
                                  : QString()},
        {"batteryPause", flag(Settings::Key::llmCorrectionRequiresPower, false)}};

    const std::string storedMicrophone = store ? store->string(Settings::Key::microphoneDeviceUID).value_or("") : "";
    QVariantList microphones;
    for (const auto& option : microphoneOptions(devices_, storedMicrophone))
        microphones.push_back(QVariantMap{{"value", q(option.value)}, {"label", q(option.label)}, {"isDisabled", option.isDisabled}});
    page["recording"] = QVariantMap{{"automatic", store ? Settings::automaticMeetingDetection(*store) : false},
                                    {"microphoneOptions", microphones},
                                    {"microphone", q(storedMicrophone)}};

    const bool transcribe = flag(Settings::Key::transcriptionEnabled, true);
    const auto reason = liveUnavailableReason(transcribe, store ? engineSupportsLive(*store) : true);
    page["transcription"] = QVariantMap{
        {"transcribe", transcribe},
        {"diarize", flag(Settings::Key::diarizeSpeakers, false)},
        {"liveTranscript", store ? Settings::liveTranscriptOn(*store) : false},
        {"liveDisabled", reason.has_value()},
        {"liveDescription", reason ? q(*reason)
                                   : q(Strings::localized("settings.liveTranscript.description",
                                                          "Explains the switch that shows the transcript while a meeting records."))},
        {"liveDraft", flag(Settings::Key::liveDraftEnabled, true)}};

    page["review"] = QVariantMap{{"on", flag(Settings::Key::llmCorrectionEnabled, false)}};

    const bool mcpOn = flag(Settings::Key::mcpServerEnabled, false);
    const auto mcp = McpPresentation::line(mcpOn, services_.mcpStatus ? services_.mcpStatus() : McpPresentation::Status{},
                                           services_.mcpToken ? services_.mcpToken() : std::nullopt);
    const bool starting = services_.mcpStatus && services_.mcpStatus().kind == McpPresentation::Status::Kind::starting;
    static const char* kinds[] = {"off", "switchedOnNotRunning", "starting", "running", "failed"};
    page["mcp"] = QVariantMap{
        {"enabled", mcpOn},
        {"kind", QString::fromLatin1(kinds[static_cast<int>(mcp.kind)])},
        {"message", q(mcp.message)},
        {"url", q(mcp.url)},
        {"token", q(mcp.token)},
        {"shownToken", isTokenRevealed_ ? q(mcp.token) : q(McpPresentation::maskedToken())},
        {"clientConfig", mcp.kind == McpPresentation::Kind::running ? q(McpPresentation::clientConfiguration(mcp.url, mcp.token)) : QString()},
        {"showsRegenerate", mcpOn && !starting}};

    page["summary"] = QVariantMap{{"automatic", flag(Settings::Key::automaticSummary, false)},
                                  {"shareDrafts", flag(Settings::Key::shareDraftsAfterSummary, true)},
                                  {"semanticIndex", flag(Settings::Key::semanticIndexEnabled, true)}};

    const auto connection = helperConnection();
    const auto summaries = store ? HelperSettingsSection::currentHelperModel(HelperFeature::summaries, *store, services_.physicalMemory)
                                 : std::nullopt;
    const auto ask = store ? HelperSettingsSection::currentHelperModel(HelperFeature::ask, *store, services_.physicalMemory) : std::nullopt;
    QVariantMap helper{
        {"summaries", featureMap(HelperSettingsSection::featureRow(HelperFeature::summaries, connection, summaries),
                                 QStringLiteral("settings.helper.summaries"))},
        {"ask", featureMap(HelperSettingsSection::featureRow(HelperFeature::ask, connection, ask), QStringLiteral("settings.helper.ask"))},
        {"isBusy", services_.helper.isPending && services_.helper.isPending()}};
    if (const auto card = HelperToolPresentation::toolsCard(connection)) {
        static const char* cardKinds[] = {"invite", "alert", "tools"};
        QVariantList tools;
        for (const auto& tool : card->tools)
            tools.push_back(QVariantMap{{"id", q(tool.id)},
                                        {"name", q(tool.name)},
                                        {"description", q(tool.description)},
                                        {"isReady", tool.isReady},
                                        {"isMuted", tool.isMuted},
                                        {"actionTitle", q(tool.actionTitle)},
                                        {"hasAction", tool.actionTitle.has_value() && tool.action.has_value()}});
        helper["card"] = QVariantMap{{"kind", QString::fromLatin1(cardKinds[static_cast<int>(card->kind)])},
                                     {"title", q(card->title)},
                                     {"text", q(card->text)},
                                     {"actionTitle", q(card->actionTitle)},
                                     {"tools", tools}};
    }
    page["helper"] = helper;
    page["privacyRequest"] = privacyRequest_ ? QVariant(QVariantMap{{"title", q(privacyRequest_->title())},
                                                                     {"body", q(privacyRequest_->body())},
                                                                     {"confirm", q(privacyRequest_->confirmTitle())}})
                                             : QVariant();

    auto t = [](const char* key, const char* comment) { return q(Strings::localized(key, comment)); };
    page["privacy"] = QVariantMap{
        {"microphone", permissionMap(PermissionRow::microphone(model ? model->check(Check::Kind::microphone) : std::nullopt),
                                     t("permission.microphone.title", "Name of the microphone permission."), QStringLiteral("microphone"),
                                     QString())},
        {"systemAudio", permissionMap(PermissionRow::systemAudio(),
                                      t("permission.systemAudio.settingsTitle", "Title of the system audio row in Settings."),
                                      QStringLiteral("screenCapture"), q(Copy::privacySystemAudioOpen()))},
        {"notifications", permissionMap(PermissionRow::notifications(model ? model->notifications() : SettingsModel::NotificationPermission::notRequested),
                                        q(Copy::privacyNotificationsTitle()), QStringLiteral("notifications"),
                                        q(Copy::privacyNotificationsOpen()))},
        {"analytics", flag(Settings::Key::analyticsEnabled, true)}};
    {
        // The microphone's help depends on what its button does.
        auto privacy = page["privacy"].toMap();
        auto microphone = privacy["microphone"].toMap();
        microphone["help"] = microphone["requests"].toBool() ? q(Copy::privacyMicrophoneRequest()) : q(Copy::privacyMicrophoneOpen());
        privacy["microphone"] = microphone;
        page["privacy"] = privacy;
    }

    if (model) {
        const auto rows = storageRows(*model, isChecking_, locale);
        const long long count = model->usage().count;
        page["storage"] = QVariantMap{
            {"folderFailed", rows.folderFailed},
            {"folderRemediation", q(rows.failedFolder)},
            {"location", q(rows.location)},
            {"count", q(rows.count)},
            {"showsDelete", rows.showsDelete},
            {"deleteDescription", q(rows.deleteDescription)},
            {"canDelete", rows.canDelete},
            {"confirmTitle", q(Strings::plural("confirm.deleteAll.title", "Confirms deleting every recording, naming how many.", count))},
            {"confirmBody", q(Strings::plural("confirm.deleteAll.body", "What deleting every recording removes.", count))},
            {"confirmAction", q(Strings::plural("confirm.deleteAll.action", "Deleting every recording, naming how many.", count))}};
    }

    page["about"] = QVariantMap{{"version", q(versionText(services_.shortVersion, services_.build))}};
    QVariantList roster;
    if (store)
        for (const auto& item : modelRoster(*store, services_.physicalMemory))
            roster.push_back(QVariantMap{{"phase", q(item.phase)},
                                         {"model", q(item.model)},
                                         {"icon", q(item.icon)},
                                         {"label", q(Copy::aboutRosterItem(item.phase, item.model))}});
    page["roster"] = roster;

    page_ = page;
    Q_EMIT changed();
}

namespace {

const char* fileKindName(ui::ModelFileState::Kind kind)
{
    switch (kind) {
    case ui::ModelFileState::Kind::notDownloaded: return "notDownloaded";
    case ui::ModelFileState::Kind::downloading: return "downloading";
    case ui::ModelFileState::Kind::incomplete: return "incomplete";
    case ui::ModelFileState::Kind::ready: return "ready";
    case ui::ModelFileState::Kind::checking: return "checking";
    }
    return "checking";
}

} // namespace

void SettingsPageViewModel::downloadsChanged()
{
    // The hub reports every few kilobytes; the rows are redrawn once per turn of the loop.
    if (modelsQueued_) return;
    modelsQueued_ = true;
    QPointer<SettingsPageViewModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (!self) return;
            self->modelsQueued_ = false;
            self->refreshModels();
        },
        Qt::QueuedConnection);
}

std::optional<ModelKey> SettingsPageViewModel::shownModel(const QString& id) const
{
    // Only a model a pane shows takes a button press.
    const std::string wanted = id.toStdString();
    for (const auto& key : shownKeys_)
        if (key.id() == wanted) return key;
    return std::nullopt;
}

void SettingsPageViewModel::downloadModel(const QString& id)
{
    auto key = shownModel(id);
    if (!key || !services_.models.download) return;
    const auto facts = services_.models.facts ? services_.models.facts(*key) : ModelDownloadFacts{};
    if (facts.paused) {
        resumeModel(id);
        return;
    }
    if (facts.listed) return;
    services_.models.download(*key);
    refreshModels();
}

void SettingsPageViewModel::pauseModel(const QString& id)
{
    auto key = shownModel(id);
    if (!key || !services_.models.pause) return;
    services_.models.pause(*key);
    refreshModels();
}

void SettingsPageViewModel::resumeModel(const QString& id)
{
    auto key = shownModel(id);
    if (!key || !services_.models.resume) return;
    services_.models.resume(*key);
    refreshModels();
}

void SettingsPageViewModel::measureModel(const ModelKey& key)
{
    if (!services_.models.measure || !measuring_.insert(key.id()).second) return;
    QPointer<SettingsPageViewModel> self(this);
    services_.models.measure(key, [self, id = key.id()](ModelState state) {
        if (!self) return;
        self->measuring_.erase(id);
        self->modelsOnDisk_.insert_or_assign(id, std::move(state));
        self->downloadsChanged();
    });
}

std::vector<ModelDownloadItem> SettingsPageViewModel::modelItems(ModelsPane pane)
{
    std::vector<ModelDownloadItem> items;
    if (!services_.store || !services_.models.facts) return items;
    const auto locale = Strings::formattingLocale();
    for (const auto& key : paneModels(pane, *services_.store, services_.physicalMemory)) {
        shownKeys_.push_back(key);
        auto facts = services_.models.facts(key);
        const std::string id = key.id();
        if (facts.listed) {
            listed_.insert(id);
        } else if (listed_.erase(id) > 0) {
            // It just ended, well or not: what is on disk now decides the row.
            modelsOnDisk_.erase(id);
        }
        if (auto found = modelsOnDisk_.find(id); found != modelsOnDisk_.end()) facts.onDisk = found->second;
        if (!facts.listed && !facts.onDisk) measureModel(key);
        const auto look = modelDownloadRowLook(facts, locale);
        ModelDownloadItem item;
        item.rowId = q(look.id);
        item.name = q(look.title);
        item.iconName = q(look.icon);
        item.fileState = ModelDownloadItem::fileStateOf(
            fileKindName(look.file.kind), look.file.fraction, q(look.file.size),
            look.file.detail ? std::optional<QString>(q(*look.file.detail)) : std::nullopt);
        item.error = q(look.error);
        item.paceText = q(look.paceText);
        item.pausedText = q(look.pausedText);
        item.canPause = look.canPause;
        item.isPaused = look.isPaused;
        items.push_back(std::move(item));
    }
    return items;
}

void SettingsPageViewModel::refreshModels()
{
    shownKeys_.clear();
    transcriptionModels_.setRows(modelItems(ModelsPane::transcription));
    summaryModels_.setRows(modelItems(ModelsPane::summary));
}

} // namespace vellumo
