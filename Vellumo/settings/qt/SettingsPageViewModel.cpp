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

#include <chrono>
#include <thread>

namespace vellumo {

namespace Copy = ui::SettingsCopy;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }
std::string s(const QString& text) { return text.toStdString(); }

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
    if (!on) isTokenRevealed_ = false;
    Settings::setMcpServerEnabled(on, *services_.store);
    Analytics::capture(std::chrono::system_clock::now(), [on] { return AnalyticsEvent::McpToggled{on}; });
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
    if (!services_.openSystemSettings(*which)) setNotice(q(SystemSettingsLinks::whereToLook(*which)));
}

void SettingsPageViewModel::dismissNotice() { setNotice({}); }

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

QString SettingsPageViewModel::accessibleName() const { return q(Copy::pageAccessibleName()); }
QString SettingsPageViewModel::cancelText() const { return q(Copy::cancel()); }
QString SettingsPageViewModel::doneText() const { return q(Copy::aboutRosterDone()); }
void SettingsPageViewModel::requestAbout()
{
    if (aboutRequested_) return;
    aboutRequested_ = true;
    Q_EMIT aboutRequestedChanged();
}

void SettingsPageViewModel::aboutShown()
{
    if (!aboutRequested_) return;
    aboutRequested_ = false;
    Q_EMIT aboutRequestedChanged();
}

QString SettingsPageViewModel::noticeTitle() const { return q(Copy::noticeTitle()); }
QString SettingsPageViewModel::noticeDismissText() const { return q(Copy::noticeDismiss()); }
QString SettingsPageViewModel::pauseText() const { return q(Copy::modelDownloadPause()); }
QString SettingsPageViewModel::resumeText() const { return q(Copy::modelDownloadResume()); }

SettingsPageFacts SettingsPageViewModel::facts() const
{
    SettingsPageFacts facts;
    facts.store = services_.store;
    facts.model = services_.model.get();
    facts.physicalMemory = services_.physicalMemory;
    facts.devices = devices_;
    if (services_.mcpStatus) facts.mcpStatus = services_.mcpStatus();
    if (services_.mcpToken) facts.mcpToken = services_.mcpToken();
    facts.isTokenRevealed = isTokenRevealed_;
    facts.isConfirmingDelete = isConfirmingDelete_;
    facts.isShowingRoster = isShowingModels_;
    facts.helperConnection = helperConnection();
    facts.helperIsPending = services_.helper.isPending && services_.helper.isPending();
    facts.privacyRequest = privacyRequest_;
    facts.isChecking = isChecking_;
    facts.shortVersion = services_.shortVersion;
    facts.build = services_.build;
    facts.locale = Strings::formattingLocale();
    return facts;
}

void SettingsPageViewModel::rebuild()
{
    refreshModels();
    const auto now = facts();
    const QString banner = q(SettingsSections::banner(now));
    if (banner != banner_) {
        banner_ = banner;
        Q_EMIT bannerChanged();
    }
    general_.show(SettingsSections::general(now));
    recording_.show(SettingsSections::recording(now));
    transcription_.show(SettingsSections::transcription(now));
    mcp_.show(SettingsSections::mcp(now));
    summary_.show(SettingsSections::summary(now));
    helper_.show(SettingsSections::helper(now));
    privacy_.show(SettingsSections::privacy(now));
    storage_.show(SettingsSections::storage(now));
    about_.show(SettingsSections::about(now));
}

void SettingsPageViewModel::setNotice(QString notice)
{
    if (notice == notice_) return;
    notice_ = std::move(notice);
    Q_EMIT noticeChanged();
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
    return modelRows_.shown(id.toStdString());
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
    if (!services_.models.measure) return;
    QPointer<SettingsPageViewModel> self(this);
    services_.models.measure(key, [self, key](ModelState state) {
        if (!self) return;
        self->modelRows_.measured(key, std::move(state));
        self->downloadsChanged();
    });
}

std::vector<ModelDownloadItem> SettingsPageViewModel::modelItems(ModelsPane pane)
{
    std::vector<ModelDownloadItem> items;
    if (!services_.store || !services_.models.facts) return items;
    const auto locale = Strings::formattingLocale();
    auto reading = modelRows_.read(pane, *services_.store, services_.physicalMemory, services_.models.facts);
    for (const auto& facts : reading.rows) {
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
    // Measured after the rows are made: an answer that comes at once asks for one more redraw.
    for (const auto& key : reading.toMeasure) measureModel(key);
    return items;
}

void SettingsPageViewModel::refreshModels()
{
    transcriptionModels_.setRows(modelItems(ModelsPane::transcription));
    summaryModels_.setRows(modelItems(ModelsPane::summary));
}

} // namespace vellumo
