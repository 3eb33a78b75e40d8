#pragma once

#include "shell/DetectionWorker.h"
#include "shell/DraftActivityModel.h"
#include "shell/FirstRunState.h"
#include "common/MainThread.h"
#include "pipeline/MeetingPipeline.h"
#include "pipeline/MeetingRoad.h"
#include "shell/OnboardingDownloadsModel.h"
#include "shell/OnboardingPermissionsModel.h"
#include "shell/RecordingController.h"
#include "shell/ReviewPromptPolicy.h"
#include "status/SessionActivityModel.h"
#include "pipeline/StoreGateway.h"
#include "shell/Updates.h"

#include "live/LiveTranscriptModel.h"
#include "groups/MeetingGroupsModel.h"
#include "navigation/NavigationModel.h"
#include "people/PeopleModel.h"
#include "status/SpeakerChanges.h"
#include "status/TranscriptionStatusModel.h"

#include "activity/SessionActivity.h"
#include "audio/AudioAccessProbe.h"
#include "drafts/ShareDraftWriter.h"
#include "language/LanguageModelHost.h"
#include "language/ModelCatalogs.h"
#include "language/ModelFetchWaits.h"
#include "foundation/NotificationCenter.h"
#include "notifications/NotificationRouter.h"
#include "pipeline/TranscriptionCoordinator.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <stop_token>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class AskHistoryStore;
class AskSessionsModel;
class AudioProcessSnapshotProviding;
class AudioTrackRecording;
class EmbeddingEngine;
class HelperConnectionModel;
class HelperSupervisor;
class MCPServerModel;
class PipelineActors;
class SecretStore;
class AutomaticRecordingLifecycle;
class MeetingDetectionDiagnosticSink;
class MeetingDetectionRecordAdapter;
class MeetingGroupStore;
class ModelDownloads;
class PowerChangeNotifier;
class PowerMonitor;
class RecordingPresentationModel;
class SessionIndex;
class SettingsStore;
class NetworkWatcher;
class SystemSleepWatcher;

// The composition root: builds every long-lived object of the application once, in one
// fixed order, wires them, starts the background work, and shuts them down. Plain C++:
// the Qt shell gives it a main thread and the few things only a window system can do.
// Every callback it hands out holds it weakly and does nothing once it is gone.
class AppController : public std::enable_shared_from_this<AppController>, public NotificationRouteHandler {
public:
    using DetectionCommand = vellumo::DetectionCommand;

    // What the shell around the controller provides.
    struct Shell {
        // Builds the status item and its menu, first of all long-lived objects; none: no tray.
        std::function<void()> makeMenuBar;
        std::function<void()> showWindow;
        std::function<void()> openSettings;
        // The people list reads the index again.
        std::function<void()> reloadPeople;
        // A meeting was deleted: the window lets go of it (selection, list anchor, live transcript).
        std::function<void(const std::string& meetingID)> meetingRemoved;
        // The main window selects a meeting of the session index.
        std::function<void(const std::string& meetingID)> openMeeting;
        // The desktop's privacy settings for the microphone.
        std::function<void()> openSystemSettings;
        // Whether the main window is key and the application active.
        std::function<bool()> isMainWindowKeyAndActive;
        // The meeting groups read the index again.
        std::function<void()> reloadGroups;
        // What the pipeline reports changed: transcribing, an activity list or the drafts being written.
        std::function<void()> pipelineChanged;
        // Opens a web page in the user's browser.
        std::function<void(const std::string& url)> openURL;
    };

    struct Environment {
        std::filesystem::path root;        // the "Sessions" folder
        std::filesystem::path databaseURL; // the index database file
        SettingsStore* defaults = nullptr;
        // Whether `defaults` is the user's own store (not a test's).
        bool defaultsIsStandard = false;
        MainThread* mainThread = nullptr;
        Shell shell;
        // The mains-power test and its change notifications.
        std::function<bool()> isOnACPower;
        std::shared_ptr<PowerChangeNotifier> powerNotifier;
        // The sound server for the recorders; none for the user's default.
        std::optional<std::string> soundServer;
        // The detection engine the worker drives. When none is given, one is built over
        // `audioProcesses`; with neither, detection commands are taken and dropped.
        std::shared_ptr<MeetingDetectionControl> meetingDetection;
        // Where the built engine's polls come from (the sound server's clients in the app).
        std::shared_ptr<AudioProcessSnapshotProviding> audioProcesses;
        // Live and full transcription and the follow-ups of a recording; none: nothing is handed on.
        std::shared_ptr<RecordingHandOff> recordingHandOff;
        // Posts a user notification; none: nothing is shown.
        std::function<void(const VellumoNotification&)> notify;
        // The clocks of recording; the system's when none.
        const Clock* clock = nullptr;
        // Runs the one-second recording clock on its own (off in tests that tick by hand).
        bool runRecordingClock = true;
        // The computer's sleep and wake (logind); none: only the calls below report them.
        std::shared_ptr<SystemSleepWatcher> sleepWatcher;
        // The network coming back (NetworkManager); none: work waiting for a download keeps to its timers.
        std::shared_ptr<NetworkWatcher> networkWatcher;
        // The updater of a self-updating build; none: the package manager updates the program.
        std::shared_ptr<SoftwareUpdater> updater;
        // Stands in for the pipeline actors behind the meeting actions (tests); none: the controller's own.
        std::shared_ptr<MeetingPipeline> pipeline;
        // The local language models; none: this build has none and their jobs fail as unavailable.
        LanguageModelHost::Factory makeLanguageEngine;
        // Whether this build runs a language model kind; a kind it cannot run is never fetched and its
        // jobs fail as unavailable. None: every kind the factory makes.
        std::function<bool(LanguageModelKind)> runsLanguageModel;
        // The semantic index's embedding model; none: indexing fails as unavailable.
        std::shared_ptr<EmbeddingEngine> embeddingEngine;
        // A second one of Ask's own, for the questions; none: Ask searches by words alone.
        std::shared_ptr<EmbeddingEngine> askEmbeddingEngine;
        // The user's secrets (the MCP token, the Helper's); none: no MCP server, no Helper models.
        SecretStore* secrets = nullptr;
        // Makes sure the follow-up coordinators' models are on disk, blocking; none: the app's downloads.
        std::function<void(const std::vector<ModelKey>&)> ensureModels;
        // The version reported with the analytics person properties.
        std::string appVersion = "0";
        // The Helper program; none: looked for on the search path.
        std::optional<std::filesystem::path> helperProgram;
        // Whether the Helper is kept running (off in tests that bring their own).
        bool superviseHelper = true;
        // Bytes of memory the models may count on; 0: this computer's.
        std::uint64_t physicalMemory = 0;
        // Asks the notification service for permission; none: nothing is asked.
        std::function<void()> checkNotificationSettings;
        // The notification service: the controller's router becomes its delegate. None: no routing.
        UserNotificationCenter* notificationCenter = nullptr;
        // A scripted launch of the interface tests: no permission request.
        bool underLaunchConfiguration = false;

        // Whether the process installs the pipeline-log targets (a test keeps its own).
        bool installLogTargets = true;
        // Whether microphone access is granted now (decides the recorder prewarm and whether a
        // failed start was a refused microphone); none: the sound server's answer decides.
        std::function<bool()> microphoneAuthorised;
        // What the sound server says of the microphone now (the introduction's permission row,
        // the re-check when the application becomes active); none: asked of `soundServer`.
        std::function<AudioAccess::Microphone()> microphoneAccess;
        // Where models are looked for and fetched from; none: the live catalogs.
        std::optional<ModelCatalogs> modelCatalogs;
        // Makes the transcription engine; none: the engine the "transcriptionEngine" setting names.
        std::function<std::shared_ptr<TranscriptionEngine>()> makeTranscriptionEngine;
    };

    // One step of the construction, by the field or action it names, and whether this
    // build has the service behind it.
    struct Step {
        std::string name;
        bool built = true;
        bool operator==(const Step&) const = default;
    };

    // Builds, wires and starts; never fails. Slow work runs after it returns.
    static std::shared_ptr<AppController> make(Environment environment);
    ~AppController();
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    // Steps of construction and start-up wiring, in the order they ran.
    const std::vector<Step>& constructionLog() const { return log_; }

    // Main thread.
    void showWindow();
    void openSettings();
    // Synchronous: returns when everything was stopped and the log flushed. Safe to call twice.
    void shutdown();
    bool isShutDown() const { return shutDown_; }

    void sendDetectionCommand(DetectionCommand command);

    // The recording road (main thread): the status item's toggle, the main window's start
    // and stop, and the computer's sleep and wake.
    void toggleRecording() { recording_->toggleRecording(); }
    void startRecording(AutomaticRecordingLifecycle::Origin origin) { recording_->startRecording(std::move(origin)); }
    void finishRecording(RecordingController::StopReason reason) { recording_->finishRecording(std::move(reason)); }
    void systemWillSleep() { recording_->systemWillSleep(); }
    void systemDidWake() { recording_->systemDidWake(); }
    RecordingController& recording() { return *recording_; }

    // The main window's actions on one meeting (main thread).
    void retranscribe(const std::filesystem::path& folder);
    void cancelJob(const std::filesystem::path& folder, SessionActivity::Pipeline pipeline);
    // Ready when the review has ended.
    std::future<void> reviewNow(const std::filesystem::path& folder);
    // The summary, or the summariser's error.
    std::shared_future<MeetingSummary> summariseNow(const std::filesystem::path& folder);
    void writeDraft(ShareDraftKind kind, const std::filesystem::path& folder);
    void meetingFiled(const std::filesystem::path& folder);
    void meetingDeleted(const std::filesystem::path& folder);
    void startRecordingFromWindow();
    Updates& updates() { return *updates_; }
    // The application became active (its window was activated): a recording blocked by a
    // refused microphone is unblocked once the microphone is allowed again, and a waiting
    // system-audio permission is tried again. Main thread.
    void applicationDidBecomeActive();
    void recheckBlockedRecording();
    // Prepares the live-draft model ahead of the first live recording, once the introduction
    // is done and the live transcript is on. Main thread.
    void applyLiveTranscriptSetting();
    // Whether the follow-up coordinators drain at launch: nothing is left to transcribe, or
    // transcription is off.
    bool drainAtLaunch() const;
    // Asks for notification permission once per launch, after the first recording result,
    // never while quitting or going to sleep.
    void checkNotificationSettingsOnce(bool shouldAsk, bool shuttingDown, bool goingToSleep);
    // Follows a tapped or dismissed notification (main thread).
    void handleNotificationRoute(const NotificationRoute& route);
    // The delegate of the notification service; none without one.
    const std::shared_ptr<NotificationRouter>& notificationRouter() const { return notificationRouter_; }
    AutomaticRecordingLifecycle& recordingLifecycle() { return *recordingLifecycle_; }

    // Waits for the start-up work that runs in the background (tests).
    bool waitForStoreOpen();
    // Waits until every detection diagnostic recorded so far reached the log.
    void drainDiagnostics();

    FirstRunState& firstRun() { return *firstRun_; }
    LiveTranscriptModel& liveTranscript() { return *liveTranscript_; }
    NavigationModel& navigation() { return *navigation_; }
    SpeakerChanges& speakerChanges() { return *speakerChanges_; }
    TranscriptionStatusModel& transcriptionStatusModel() { return *transcriptionStatusModel_; }
    MeetingGroupsModel& meetingGroups() { return *meetingGroups_; }
    PeopleModel& peopleModel() { return *peopleModel_; }
    AskSessionsModel& askModel() { return *askModel_; }
    SessionActivityModel& sessionActivity() { return *sessionActivity_; }
    OnboardingDownloadsModel& onboardingDownloads() { return *onboardingDownloads_; }
    OnboardingPermissionsModel& onboardingPermissions() { return *onboardingPermissions_; }
    ReviewPromptPolicy& reviewPrompt() { return *reviewPrompt_; }
    SessionIndex& index() { return *index_; }
    StoreGateway& storeGateway() { return *storeGateway_; }
    RecordingPresentationModel& recordingPresentation() { return *recordingPresentation_; }
    TranscriptionCoordinator& transcription() { return *transcription_; }
    ModelDownloads& modelDownloads() { return *modelDownloads_; }
    // What the transcription coordinator last reported, as the main thread has it.
    const std::optional<TranscriptionCoordinator::Status>& transcriptionStatus() const { return transcriptionStatus_; }
    const std::vector<SessionActivity>& transcriptionActivity() const { return activity(SessionActivity::Pipeline::transcription); }
    // The last list each pipeline reported, on the main thread.
    const std::vector<SessionActivity>& activity(SessionActivity::Pipeline pipeline) const
    {
        return activities_[static_cast<std::size_t>(pipeline)];
    }
    bool isTranscribing() const { return isTranscribing_; }
    // The model whose pace a pipeline's progress estimates learn; none for the semantic index.
    std::optional<std::string> paceModelKey(SessionActivity::Pipeline pipeline) const;
    const DraftActivityModel& draftActivity() const { return draftActivity_; }
    PipelineActors& pipelineActors() { return *pipeline_; }
    // The MCP server's switch; none without a secret store.
    MCPServerModel* mcpServer() { return mcpServer_.get(); }
    // The Helper's connection and its keeper; none without a secret store.
    HelperConnectionModel* helperConnection() { return helperConnection_.get(); }
    // Whether the store's opening was followed up on the main thread, and how it went.
    std::optional<bool> storeOpenHandled() const { return storeOpenHandled_; }

    // The main thread's answers to the pipeline (14.105).
    void handleTranscriptionStatus(const TranscriptionCoordinator::Status& status);
    void handleActivity(std::vector<SessionActivity> activity, SessionActivity::Pipeline pipeline);
    void handleDraftActivity(const DraftActivity& activity);
    void handleLiveUpdate(const LiveTranscriptUpdate& update);
    void handleSessionChanged(const std::filesystem::path& folder);
    void handlePowerChange(bool onACPower);
    const std::filesystem::path& root() const { return env_.root; }

private:
    // The features' installers build and start the parts of the application, in the order
    // the controller keeps.
    friend struct AskInstaller;
    friend struct DetectionInstaller;
    friend struct GroupsInstaller;
    friend struct HelperInstaller;
    friend struct McpInstaller;
    friend struct OnboardingInstaller;
    friend struct PeopleInstaller;
    friend struct RecordingInstaller;
    friend struct RoadInstaller;
    friend struct ShellInstaller;
    friend struct TrayInstaller;

    // NotificationRouteHandler, on the main thread.
    bool isAppInFront() override;
    void handle(const NotificationRoute& route) override { handleNotificationRoute(route); }

    explicit AppController(Environment environment);
    void construct();
    void startUp();
    void step(std::string name, bool built = true) { log_.push_back({std::move(name), built}); }
    void applyDetectionSetting();
    MeetingPipeline& meetingPipeline();
    // The three coordinators after transcription, one after another.
    void drainFollowUps();
    void setRecordingFlag(bool recording);
    AudioAccess::Microphone microphoneAccessNow() const;

    Environment env_;
    std::vector<Step> log_;
    bool shutDown_ = false;

    std::unique_ptr<RecordingPresentationModel> recordingPresentation_;
    std::unique_ptr<LiveTranscriptModel> liveTranscript_;
    std::unique_ptr<NavigationModel> navigation_;
    std::unique_ptr<SpeakerChanges> speakerChanges_;
    std::unique_ptr<TranscriptionStatusModel> transcriptionStatusModel_;
    std::unique_ptr<PowerMonitor> powerMonitor_;
    std::shared_ptr<AutomaticRecordingLifecycle> recordingLifecycle_;
    std::shared_ptr<AudioTrackRecording> micRecorder_;
    std::shared_ptr<AudioTrackRecording> systemRecorder_;
    std::unique_ptr<OnboardingPermissionsModel> onboardingPermissions_;
    std::unique_ptr<ReviewPromptPolicy> reviewPrompt_;
    std::unique_ptr<FirstRunState> firstRun_;
    int firstRunObserver_ = 0;
    std::unique_ptr<SessionIndex> index_;
    std::unique_ptr<DetectionWorker> detectionCommands_;
    std::unique_ptr<StoreGateway> storeGateway_;
    std::unique_ptr<SessionActivityModel> sessionActivity_;
    std::unique_ptr<MeetingGroupStore> groupStore_;
    // After the group store and the gateway, so they go before them.
    std::unique_ptr<PeopleModel> peopleModel_;
    std::unique_ptr<MeetingGroupsModel> meetingGroups_;
    std::unique_ptr<AskHistoryStore> askHistory_;
    // Let go of first in the destructor: it borrows from the language host and waits on the downloads.
    std::unique_ptr<AskSessionsModel> askModel_;
    std::unique_ptr<MeetingDetectionRecordAdapter> recordAdapter_;
    std::unique_ptr<MeetingDetectionDiagnosticSink> meetingDetectionDiagnostics_;
    std::shared_ptr<RecordingController> recording_;
    std::unique_ptr<Updates> updates_;
    int presentationRecordingObserver_ = 0;
    bool askedForNotificationsThisLaunch_ = false;
    std::shared_ptr<NotificationRouter> notificationRouter_;
    std::vector<ObservationToken> observers_;
    std::optional<std::shared_future<bool>> storeOpen_;
    std::optional<bool> storeOpenHandled_;
    std::optional<TranscriptionCoordinator::Status> transcriptionStatus_;
    std::array<std::vector<SessionActivity>, 4> activities_;
    DraftActivityModel draftActivity_;
    bool isTranscribing_ = false;
    bool liveModelFetching_ = false;
    // Model fetches after transcription's, held back after a failure until the network returns.
    std::shared_ptr<ModelFetchWaits> fetchWaits_ = std::make_shared<ModelFetchWaits>(&TranscriptionCoordinator::modelRetryDelay);
    // Whether the follow-up coordinators catch up at launch, decided once before they are wired.
    bool drainAtLaunch_ = false;
    // Read by the coordinators' probes off the main thread.
    std::atomic<bool> recordingOrTranscribing_[2] = {false, false};
    std::atomic<bool> reviewOrSummaryRunning_{false};
    std::unique_ptr<MCPServerModel> mcpServer_;
    std::shared_ptr<HelperConnectionModel> helperConnection_;
    std::shared_ptr<HelperSupervisor> helperSupervisor_;
    // Ends the coordinators' waits for downloads when the app quits, so none waits on a main
    // thread that is itself waiting for them.
    std::stop_source quitting_;
    std::shared_ptr<RecordingHandOff> handOff_;
    // Last, so they go first: the coordinator's work still reaches the gateway and the
    // downloads while it winds down.
    std::unique_ptr<ModelDownloads> modelDownloads_;
    std::unique_ptr<TranscriptionCoordinator> transcription_;
    // After the coordinator it waits on: goes before it (the destructor lets go of the
    // coordinator's handlers first).
    std::unique_ptr<PipelineActors> pipeline_;
    // After the actors it drives: goes before them.
    std::unique_ptr<MeetingRoad> road_;
    // After the downloads it watches, so it goes first.
    std::unique_ptr<OnboardingDownloadsModel> onboardingDownloads_;
};

} // namespace vellumo
