/*
 * Holds start-up steps that fill the AppController with shared objects, and the handlers that
 * later act on it. The steps depend on earlier ones: analytics needs firstRun_, the updater needs
 * recordingPresentation_, and the person properties need index_, pipeline_ and modelDownloads_.
 * Changes of settings and of the recording state are relayed by posting to the main thread. Those
 * closures hold the controller weakly, so one that runs late finds it gone instead of keeping it
 * alive.
 */
#include "shell/ShellInstaller.h"

#include "shell/AppController.h"

#include <sys/utsname.h>

#include <cstdlib>

#include "analytics/Analytics.h"
#include "analytics/AnalyticsConsent.h"
#include "analytics/AnalyticsPersonProperties.h"
#include "analytics/InstallDate.h"
#include "analytics/ProductAnalyticsSink.h"
#include "language/ModelDownloads.h"
#include "log/PipelineFileTarget.h"
#include "log/PipelineLog.h"
#include "log/PipelineSessionFileTarget.h"
#include "log/PipelineUnifiedLogTarget.h"
#include "mcp/MCPServerModel.h"
#include "sessions/SessionIndex.h"
#include "settings/Settings.h"
#include "pipeline/PipelineActors.h"
#include "audio/RecordingPresentationModel.h"

namespace vellumo {

namespace {

// Limits in bytes: 1,048,576 is 1024 × 1024, or 1 MiB, for the session log, and 5,242,880 is five
// times that for the application log.
constexpr std::uint64_t sessionLogMaxBytes = 1'048'576;
constexpr std::uint64_t appLogMaxBytes = 5'242'880;

const char* text(bool value) { return value ? "true" : "false"; }

} // namespace

bool ShellInstaller::navigation(AppController& app)
{
    // The environment's clock is optional; without one the system clock is used, as in
    // analytics().
    app.navigation_ = std::make_unique<NavigationModel>(app.env_.clock ? *app.env_.clock : Clock::system());
    return true;
}

bool ShellInstaller::reviewPrompt(AppController& app)
{
    auto& defaults = *app.env_.defaults;
    app.reviewPrompt_ = std::make_unique<ReviewPromptPolicy>(defaults);
    return true;
}

bool ShellInstaller::index(AppController& app)
{
    app.index_ = std::make_unique<SessionIndex>(app.env_.root);
    return true;
}

bool ShellInstaller::logTargets(AppController& app)
{
    // When the environment asks for no log targets, nothing is installed and the step still
    // succeeds.
    if (app.env_.installLogTargets) {
        PipelineLog::install({
            std::make_shared<PipelineFileTarget>(PipelineFileTarget::defaultDirectory(), false, appLogMaxBytes),
            std::make_shared<PipelineSessionFileTarget>(app.env_.root, sessionLogMaxBytes),
            std::make_shared<PipelineUnifiedLogTarget>(),
        });
    }
    return true;
}

bool ShellInstaller::launchRecord(AppController&)
{
    // Logged as safe because the line carries only the engine's name and on/off flags, no user
    // text or paths.
    PipelineLog::log(PipelineStage::app, PipelineSeverity::info, std::nullopt, PipelinePrivacy::safe,
                     std::string("launched · engine=") +
                         std::string(toString(Settings::transcriptionEngine(Settings::defaults()))) +
                         " diarize=" + text(Settings::diarizeSpeakers(Settings::defaults())) +
                         " transcribe=" + text(Settings::transcriptionEnabled(Settings::defaults())) +
                         " review=" + text(Settings::llmCorrectionEnabled(Settings::defaults())) +
                         " autosummary=" + text(Settings::automaticSummary(Settings::defaults())));
    return true;
}

// Sets analytics up from two facts, consent and whether onboarding is still due, then captures the
// launch event. With onboarding done, consent installs the sink and its absence resets analytics.
// With onboarding due, consent starts buffering and its absence changes nothing. The setup comes
// first so that the launch event meets the state chosen here.
bool ShellInstaller::analytics(AppController& app)
{
    auto& defaults = *app.env_.defaults;
    const bool consent = AnalyticsConsent::isEnabled(defaults);
    if (!app.firstRun_->needsOnboarding()) {
        if (consent) {
            Analytics::install({ProductAnalyticsSink::make(defaults)});
        } else {
            Analytics::reset();
        }
    } else if (consent) {
        Analytics::startBuffering();
    }
    {
        // One reading of the clock serves both the day count and the event's time, so the two
        // cannot disagree.
        const auto now = (app.env_.clock ? app.env_.clock : &Clock::system())->now();
        // Read before the install date is stored, which the day count does on a first launch.
        const bool firstLaunch = InstallDate::isFirstLaunch(defaults);
        const auto days = InstallDate::daysSinceInstall(defaults, now);
        Analytics::capture(now, [&] { return AnalyticsEvent::AppLaunched{firstLaunch, days}; });
    }
    return true;
}

// Builds the router only when there is a notification centre, and the result tells whether one
// exists. The router gets two ways onto the main thread: the first waits for the work to finish,
// the second returns at once. The controller must already be owned by a shared_ptr, or
// weak_from_this() yields an empty reference.
bool ShellInstaller::notificationRouter(AppController& app)
{
    if (app.env_.notificationCenter) {
        auto* main = app.env_.mainThread;
        app.notificationRouter_ = std::make_shared<NotificationRouter>(
            app.weak_from_this(),
            [main](const std::function<void()>& work) { main->runAndWait(work); },
            [main](std::function<void()> work) { main->post(std::move(work)); });
        VellumoNotification::registerCategories(app.notificationRouter_, app.env_.notificationCenter);
    }
    return app.notificationRouter_ != nullptr;
}

bool ShellInstaller::startSettingObservers(AppController& app)
{
    auto weak = app.weak_from_this();
    auto* main = app.env_.mainThread;
    for (const char* name : {Settings::Notifications::liveTranscriptChanged,
                             Settings::Notifications::automaticMeetingDetectionChanged,
                             Settings::Notifications::mcpServerChanged}) {
        app.observers_.push_back(NotificationCenter::shared().addObserver(
            name, nullptr, [weak, main, name = std::string(name)](const Notification& notification) {
                // The flag is copied out here because the posted closure runs later and must not
                // point into the notification. A missing flag stays nullopt, distinct from false.
                std::optional<bool> enabled;
                if (const bool* flag = notification.value<bool>("enabled")) enabled = *flag;
                main->post([weak, name, enabled] {
                    if (auto self = weak.lock()) {
                        settingChanged(*self, name, enabled);
                    }
                });
            }));
    }
    return true;
}

bool ShellInstaller::startUpdater(AppController& app)
{
    auto weak = app.weak_from_this();
    auto* main = app.env_.mainThread;
    // The updater asks this closure for the recording state each time, so it reads the current
    // value. Once the controller is gone, the answer is "not recording".
    app.updates_ = std::make_unique<Updates>(app.env_.updater, [weak] {
        auto self = weak.lock();
        return self && self->recordingPresentation_->isRecording();
    });
    // The observed value is ignored: recordingStateChanged() asks for the state again when the
    // posted call runs. If a recording stops and another starts before then, a held relaunch keeps
    // waiting.
    app.presentationRecordingObserver_ = app.recordingPresentation_->isRecording.observe([weak, main](const bool&) {
        main->post([weak] {
            if (auto self = weak.lock()) self->updates_->recordingStateChanged();
        });
    });
    return true;
}

bool ShellInstaller::startPersonProperties(AppController& app)
{
    sendPersonProperties(app);
    return false;
}

// Gathers what is known at once on the calling thread, then lets the pipeline add the model state
// and send the properties. The closure works on its own copy of the inputs.
void ShellInstaller::sendPersonProperties(AppController& app)
{
    AnalyticsPersonProperties::Inputs inputs;
    inputs.appVersion = app.env_.appVersion.empty() ? "0" : app.env_.appVersion;
    utsname system{};
    // The release field is the kernel's release string; if uname fails, osVersion keeps its
    // default.
    if (::uname(&system) == 0) inputs.osVersion = system.release;
    // This is the POSIX order of precedence for messages, with an empty variable treated as unset.
    // With LC_ALL empty, LC_MESSAGES unset and LANG "de_DE.UTF-8", the locale becomes
    // "de_DE.UTF-8".
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            inputs.locale = value;
            break;
        }
    }
    const auto engine = Settings::transcriptionEngine(*app.env_.defaults);
    inputs.transcriptionEngine = AnalyticsToken::fromText(toString(engine));
    inputs.speakerIdEnabled = Settings::diarizeSpeakers(*app.env_.defaults);
    inputs.mcpEnabled = Settings::mcpServerEnabled(*app.env_.defaults);
    inputs.autoDetectionEnabled = Settings::automaticMeetingDetection(*app.env_.defaults);
    inputs.meetingsTotal = static_cast<std::int64_t>(app.index_->sessions().size());
    inputs.channel = ProductAnalyticsSink::distributionChannel();
    // The model check reads the disk: off the main thread.
    app.pipeline_->runChain({[inputs, engine, downloads = app.modelDownloads_.get()]() mutable {
        inputs.modelsDownloaded = downloads->state(ModelKey::speech(engine)).get().isReady();
        Analytics::setPersonProperties(AnalyticsPersonProperties::build(inputs));
    }});
}

void ShellInstaller::settingChanged(AppController& app, const std::string& name, std::optional<bool> enabled)
{
    // A change posted before shutdown can still run after it, when the parts below must no longer
    // be touched.
    if (app.shutDown_) {
        return;
    }
    // A notification without a Bool under "enabled" is not one of ours to act on.
    if (name == Settings::Notifications::automaticMeetingDetectionChanged && enabled) {
        app.recording_->automaticDetectionSettingChanged(*enabled);
    }
    // The server model may not exist, so it is checked before the change is applied.
    if (name == Settings::Notifications::mcpServerChanged && enabled && app.mcpServer_) app.mcpServer_->apply(*enabled);
    // The stored setting is read again instead of using the flag, so this works even when the
    // notification carried none. The model is switched before the controller applies the setting.
    if (name == Settings::Notifications::liveTranscriptChanged)
        app.liveTranscript_->setIsOn(Settings::liveTranscriptOn(*app.env_.defaults));
    if (name == Settings::Notifications::liveTranscriptChanged) app.applyLiveTranscriptSetting();
}

// Acts on a clicked notification according to the kind of route it holds. The shell's hooks are
// optional, and a missing one is skipped.
void ShellInstaller::notificationRoute(AppController& app, const NotificationRoute& route)
{
    if (std::holds_alternative<NotificationRoute::OpenMeeting>(route.value)) {
        const auto& wanted = std::get<NotificationRoute::OpenMeeting>(route.value).session;
        app.showWindow();
        // Reloaded before the search so that a session added since the last load is found. If the
        // meeting no longer exists, the window is shown and navigation stays where it was.
        app.index_->reload();
        for (const auto& session : app.index_->sessions()) {
            if (session.id == wanted) {
                app.navigation_->openMeeting(session.id);
                if (app.env_.shell.openMeeting) app.env_.shell.openMeeting(session.id);
                break;
            }
        }
    } else if (std::holds_alternative<NotificationRoute::OpenWindow>(route.value)) {
        app.showWindow();
    } else if (std::holds_alternative<NotificationRoute::OpenSystemSettings>(route.value)) {
        if (app.env_.shell.openSystemSettings) app.env_.shell.openSystemSettings();
    }
}

} // namespace vellumo
