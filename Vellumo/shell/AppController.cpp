#include "shell/AppController.h"
#include "shell/EngineDetectionControl.h"
#include "shell/HelperConnectionModel.h"
#include "shell/HelperPairingChannel.h"
#include "shell/HelperProgram.h"
#include "shell/HelperSupervisor.h"
#include "live/LiveTranscriptHandOff.h"

#include "shell/AskInstaller.h"
#include "shell/DetectionInstaller.h"
#include "shell/GroupsInstaller.h"
#include "shell/HelperInstaller.h"
#include "shell/McpInstaller.h"
#include "shell/OnboardingInstaller.h"
#include "shell/PeopleInstaller.h"
#include "shell/RecordingInstaller.h"
#include "shell/RoadInstaller.h"
#include "shell/ShellInstaller.h"
#include "shell/TrayInstaller.h"

#include "ask/AskSessionsModel.h"
#include "shell/HelperConnectionModel.h"
#include "shell/HelperSupervisor.h"
#include "asking/AskHistoryStore.h"
#include "audio/RecordingDoctor.h"
#include "audio/RecordingPresentationModel.h"
#include "audio/SystemAudioRecorder.h"
#include "analytics/Analytics.h"
#include "analytics/AnalyticsConsent.h"
#include "analytics/AnalyticsPersonProperties.h"
#include "analytics/InstallDate.h"
#include "analytics/ProductAnalyticsSink.h"
#include "ask/AskSessionsModel.h"
#include "asking/AskHistoryStore.h"
#include "detection/MeetingDetectionDiagnosticSink.h"
#include "detection/MeetingDetectionRecordAdapter.h"
#include "language/ModelDownloads.h"
#include "log/PipelineLog.h"
#include "mcp/MCPServerModel.h"
#include "pipeline/PipelineActors.h"
#include "platform/PowerMonitor.h"
#include "platform/NetworkWatcher.h"
#include "platform/SystemSleepWatcher.h"
#include "sessions/MeetingGroupStore.h"
#include "sessions/SessionIndex.h"
#include "settings/Settings.h"
#include "transcription/EngineKindFactory.h"
#include "transcription/OfflineSpeakerDiarizer.h"
#include "transcription/WhisperEngine.h"
#include "common/MainActorRelay.h"
#include <sys/utsname.h>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace vellumo {

namespace {

// One step of building or starting the application: the name it has in the construction log
// (none: it is not logged) and the feature's installer that runs it. A construction step tells
// whether this build has its object; a start-up step whether it ran, and one that did not run
// is not logged.
struct InstallStep {
    const char* name;
    bool (*run)(AppController&);
};

// The order every long-lived object is built in; each may use the ones above it. Objects of
// other subsystems that this build does not have yet appear in the log as not built, in their
// place, so the order stays the one the rest relies on.
constexpr InstallStep constructionSteps[] = {
    {"menuBar", &TrayInstaller::menuBar},
    {"recordingPresentation", &RecordingInstaller::presentation},
    {"powerMonitor", &RecordingInstaller::powerMonitor},
    {"liveTranscript", &RecordingInstaller::liveTranscript},
    {"navigation", &ShellInstaller::navigation},
    {"recordingLifecycle", &RecordingInstaller::lifecycle},
    {"micRecorder", &RecordingInstaller::micRecorder},
    {"systemRecorder", &RecordingInstaller::systemRecorder},
    {"transcription", &RoadInstaller::transcription},
    {"reviewPrompt", &ShellInstaller::reviewPrompt},
    {"firstRun", &OnboardingInstaller::firstRun},
    {"index", &ShellInstaller::index},
    {"detectionCommands", &DetectionInstaller::commands},
    {"speakerChanges", &PeopleInstaller::speakerChanges},
    {"storeGateway", &RoadInstaller::storeGateway},
    {"peopleModel", &PeopleInstaller::peopleModel},
    {"mcpServer", &McpInstaller::server},
    {"sessionActivity", &RoadInstaller::sessionActivity},
    {"modelDownloads", &RoadInstaller::modelDownloads},
    {"transcriptionStatus", &RoadInstaller::transcriptionStatus},
    {"onboardingPermissions", &OnboardingInstaller::permissions},
    {"onboardingDownloads", &OnboardingInstaller::downloads},
    {"meetingGroupStore", &GroupsInstaller::store},
    {"languageHost", &RoadInstaller::languageHost},
    {"meetingGroups", &GroupsInstaller::model},
    {"summarizer", &RoadInstaller::builtWithTheActors},
    {"draftWriter", &RoadInstaller::builtWithTheActors},
    {"draftActivity", &RoadInstaller::builtWithTheActors},
    {"correction", &RoadInstaller::builtWithTheActors},
    {"summary", &RoadInstaller::builtWithTheActors},
    {"semanticIndexEmbedder", &RoadInstaller::builtWithTheActors},
    {"semanticIndexCoordinator", &RoadInstaller::builtWithTheActors},
    {"askHistory", &AskInstaller::history},
    {"askModel", &AskInstaller::model},
    {"meetingDetectionRecordAdapter", &DetectionInstaller::recordAdapter},
    {"pipelineLogTargets", &ShellInstaller::logTargets},
    {"launchRecord", &ShellInstaller::launchRecord},
    {"analytics", &ShellInstaller::analytics},
    {"meetingDetectionDiagnostics", &DetectionInstaller::diagnostics},
    {"meetingDetection", &DetectionInstaller::engine},
    {"helperConnection", &HelperInstaller::connection},
    {"helperSupervisor", &HelperInstaller::supervisor},
    {nullptr, &RecordingInstaller::controller},
    {"notificationRouter", &ShellInstaller::notificationRouter},
};

// The order the background work starts in, once everything is built.
constexpr InstallStep startUpSteps[] = {
    {"start.microphonePrewarm", &RecordingInstaller::startMicrophonePrewarm},
    {"start.detectionWorker", &DetectionInstaller::startWorker},
    {"start.transcription", &RoadInstaller::startTranscription},
    {"start.drafts", &RoadInstaller::startDrafts},
    {"start.correction", &RoadInstaller::startCorrection},
    {"start.summary", &RoadInstaller::startSummary},
    {"start.semanticIndex", &RoadInstaller::startSemanticIndex},
    {"start.removeLiveSpools", &RecordingInstaller::startRemoveLiveSpools},
    {"start.liveTranscriptSetting", &RecordingInstaller::startLiveTranscriptSetting},
    {"start.powerMonitor", &RecordingInstaller::startPowerMonitor},
    {"start.openIndex", &RoadInstaller::startOpenIndex},
    {"start.settingObservers", &ShellInstaller::startSettingObservers},
    {"start.firstDetectionState", &DetectionInstaller::startFirstState},
    {"start.sleepWatcher", &RecordingInstaller::startSleepWatcher},
    {"start.networkWatcher", &RoadInstaller::startNetworkWatcher},
    {"start.updater", &ShellInstaller::startUpdater},
    {"start.helperSupervisor", &HelperInstaller::startSupervisor},
    {nullptr, &ShellInstaller::startPersonProperties},
    {"start.showWindowForOnboarding", &OnboardingInstaller::startShowWindow},
};

} // namespace

std::shared_ptr<AppController> AppController::make(Environment environment)
{
    std::shared_ptr<AppController> controller(new AppController(std::move(environment)));
    controller->construct();
    controller->startUp();
    return controller;
}

AppController::AppController(Environment environment) : env_(std::move(environment)) {}

AppController::~AppController()
{
    shutdown();
    askModel_.reset();
    if (transcription_) {
        // The coordinator's reports would otherwise reach actors that are going.
        transcription_->setSessionChangedHandler({}).get();
        transcription_->setStatusHandler({}).get();
        transcription_->setActivityHandler({}).get();
        transcription_->setLiveHandler({}).get();
    }
    // The road first: a hand-off that comes late finds it stopped and starts nothing.
    road_.reset();
    if (pipeline_) pipeline_->stop();
    pipeline_.reset();
}

void AppController::construct()
{
    for (const auto& install : constructionSteps) {
        const bool built = install.run(*this);
        if (install.name) step(install.name, built);
    }
}

void AppController::startUp()
{
    for (const auto& install : startUpSteps) {
        if (install.run(*this) && install.name) step(install.name);
    }
}

void AppController::handleTranscriptionStatus(const TranscriptionCoordinator::Status& status)
{
    RoadInstaller::transcriptionStatusChanged(*this, status);
}

void AppController::handleActivity(std::vector<SessionActivity> activity, SessionActivity::Pipeline pipeline)
{
    RoadInstaller::activityChanged(*this, std::move(activity), pipeline);
}

void AppController::handleDraftActivity(const DraftActivity& activity) { RoadInstaller::draftActivityChanged(*this, activity); }

void AppController::handleLiveUpdate(const LiveTranscriptUpdate& update) { RecordingInstaller::liveUpdate(*this, update); }

void AppController::handleSessionChanged(const std::filesystem::path& folder) { road_->transcribed(folder); }

void AppController::drainFollowUps() { road_->transcriptionIdle(); }

void AppController::handlePowerChange(bool onACPower)
{
    // On battery each coordinator applies its own power rule.
    if (!onACPower) return;
    PipelineLog::log(PipelineStage::app, PipelineSeverity::info, std::nullopt, PipelinePrivacy::safe, "on mains power");
    road_->mainsPower();
}

std::optional<std::string> AppController::paceModelKey(SessionActivity::Pipeline pipeline) const
{
    return RoadInstaller::paceModelKey(*this, pipeline);
}

bool AppController::drainAtLaunch() const { return RoadInstaller::drainAtLaunch(*this); }

void AppController::applyLiveTranscriptSetting() { RecordingInstaller::applyLiveTranscriptSetting(*this); }

void AppController::recheckBlockedRecording() { RecordingInstaller::recheckBlockedRecording(*this); }

void AppController::handleNotificationRoute(const NotificationRoute& route) { ShellInstaller::notificationRoute(*this, route); }

void AppController::setRecordingFlag(bool recording)
{
    recordingOrTranscribing_[0] = recording;
    transcriptionStatusModel_->setRecording(recording);
}

AudioAccess::Microphone AppController::microphoneAccessNow() const
{
    if (env_.microphoneAccess) return env_.microphoneAccess();
    return PulseAccessProbe(env_.soundServer, std::chrono::seconds(1)).probe().microphone;
}

void AppController::applicationDidBecomeActive()
{
    if (shutDown_) return;
    recheckBlockedRecording();
    onboardingPermissions_->recheckSystemAudio();
}

MeetingPipeline& AppController::meetingPipeline()
{
    if (env_.pipeline) return *env_.pipeline;
    return *pipeline_;
}

void AppController::applyDetectionSetting()
{
    recording_->automaticDetectionSettingChanged(Settings::automaticMeetingDetection(*env_.defaults));
}

void AppController::retranscribe(const std::filesystem::path& folder)
{
    // The index's failure goes first, so the new transcription is indexed again.
    meetingPipeline().removeIndexFailureMarker(folder);
    meetingPipeline().enqueueTranscription(folder);
}

void AppController::cancelJob(const std::filesystem::path& folder, SessionActivity::Pipeline pipeline)
{
    meetingPipeline().cancel(pipeline, folder);
    index_->reload();
}

std::future<void> AppController::reviewNow(const std::filesystem::path& folder) { return meetingPipeline().review(folder); }

std::shared_future<MeetingSummary> AppController::summariseNow(const std::filesystem::path& folder)
{
    return meetingPipeline().summarise(folder);
}

void AppController::writeDraft(ShareDraftKind kind, const std::filesystem::path& folder)
{
    meetingPipeline().writeDraft(kind, folder);
}

void AppController::meetingFiled(const std::filesystem::path& folder)
{
    index_->reload();
    storeGateway_->startIngest(folder);
}

void AppController::meetingDeleted(const std::filesystem::path& folder)
{
    const std::string meetingID = folder.filename().string();
    liveTranscript_->resetIfSession(meetingID);
    navigation_->meetingRemoved(meetingID);
    index_->reload();
    if (env_.shell.meetingRemoved) env_.shell.meetingRemoved(meetingID);
    storeGateway_->deleteMeeting(meetingID, [reloadPeople = env_.shell.reloadPeople, main = env_.mainThread,
                                             weak = weak_from_this()] {
        if (!reloadPeople) return;
        main->post([weak, reloadPeople] {
            if (weak.lock()) reloadPeople();
        });
    });
}

void AppController::startRecordingFromWindow()
{
    if (RecordingStartPolicy::begin(recording_->isRecording(), recording_->isStarting(),
                                    recordingPresentation_->state()) != RecordingStartPolicy::Begin::armAndStart)
        return;
    recordingPresentation_->showIdle();
    recording_->startRecording(AutomaticRecordingLifecycle::Origin::manual());
}

void AppController::checkNotificationSettingsOnce(bool shouldAsk, bool shuttingDown, bool goingToSleep)
{
    if (!NotificationPermissionMoment::shouldAsk(shouldAsk, askedForNotificationsThisLaunch_, shuttingDown, goingToSleep,
                                                 env_.underLaunchConfiguration))
        return;
    askedForNotificationsThisLaunch_ = true;
    if (env_.checkNotificationSettings) {
        env_.checkNotificationSettings();
    } else if (env_.notificationCenter) {
        VellumoNotification::checkSettings(env_.notificationCenter);
    }
}

bool AppController::isAppInFront()
{
    return env_.shell.isMainWindowKeyAndActive && env_.shell.isMainWindowKeyAndActive();
}

void AppController::showWindow()
{
    if (env_.shell.showWindow) {
        env_.shell.showWindow();
    }
}

void AppController::openSettings()
{
    navigation_->go(NavigationArea::settings);
    if (env_.shell.openSettings) {
        env_.shell.openSettings();
    } else {
        showWindow();
    }
}

void AppController::sendDetectionCommand(DetectionCommand command) { detectionCommands_->send(std::move(command)); }

bool AppController::waitForStoreOpen()
{
    if (!storeOpen_ || !storeOpen_->valid()) {
        return storeGateway_->isOpen();
    }
    return storeOpen_->get();
}

void AppController::drainDiagnostics() { meetingDetectionDiagnostics_->drain(); }

void AppController::shutdown()
{
    if (shutDown_ || !recording_) {
        return;
    }
    auto transition = recordingLifecycle_->shutdown();
    if (!transition) {
        return; // already ran
    }
    shutDown_ = true;
    quitting_.request_stop();
    observers_.clear();
    if (env_.sleepWatcher) env_.sleepWatcher->stop();
    if (env_.networkWatcher) env_.networkWatcher->stop();
    powerMonitor_->stop();
    recording_->sendDetectionCommand(*transition);
    detectionCommands_->finish();
    detectionCommands_->drain();
    // A running recording is finalised here, so its "meta.json" exists when the process ends.
    recording_->shutdown();
    micRecorder_->stop();
    systemRecorder_->stop();
    if (mcpServer_) mcpServer_->shutdown();
    if (helperSupervisor_) helperSupervisor_->stop();
    meetingDetectionDiagnostics_->drain();
    PipelineLog::log(PipelineStage::app, PipelineSeverity::info, std::nullopt, PipelinePrivacy::safe,
                     "shutting down");
    PipelineLog::flush();
}

} // namespace vellumo
