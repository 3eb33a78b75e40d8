#pragma once

#include "DetectionWorker.h"
#include "FirstRunState.h"
#include "MainThread.h"
#include "MeetingPipeline.h"
#include "RecordingController.h"
#include "ReviewPromptPolicy.h"
#include "StoreGateway.h"
#include "Updates.h"

#include "activity/SessionActivity.h"
#include "foundation/NotificationCenter.h"
#include "notifications/NotificationRouter.h"
#include "transcription/TranscriptionCoordinator.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class AudioProcessSnapshotProviding;
class AudioTrackRecording;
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
        // The updater of a self-updating build; none: the package manager updates the program.
        std::shared_ptr<SoftwareUpdater> updater;
        // The pipeline actors behind the meeting actions; none: those actions do nothing.
        std::shared_ptr<MeetingPipeline> pipeline;
        // Asks the notification service for permission; none: nothing is asked.
        std::function<void()> checkNotificationSettings;
        // The notification service: the controller's router becomes its delegate. None: no routing.
        UserNotificationCenter* notificationCenter = nullptr;
        // A scripted launch of the interface tests: no permission request.
        bool underLaunchConfiguration = false;

        // Whether the process installs the pipeline-log targets (a test keeps its own).
        bool installLogTargets = true;
        // Whether microphone access is granted now (decides the recorder prewarm).
        std::function<bool()> microphoneAuthorised;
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
    void reviewNow(const std::filesystem::path& folder);
    // Throws the summariser's error.
    std::string summariseNow(const std::filesystem::path& folder);
    void writeDraft(const std::string& kind, const std::filesystem::path& folder);
    void meetingFiled(const std::filesystem::path& folder);
    void meetingDeleted(const std::filesystem::path& folder);
    void startRecordingFromWindow();
    Updates& updates() { return *updates_; }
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
    ReviewPromptPolicy& reviewPrompt() { return *reviewPrompt_; }
    SessionIndex& index() { return *index_; }
    StoreGateway& storeGateway() { return *storeGateway_; }
    RecordingPresentationModel& recordingPresentation() { return *recordingPresentation_; }
    TranscriptionCoordinator& transcription() { return *transcription_; }
    ModelDownloads& modelDownloads() { return *modelDownloads_; }
    // What the transcription coordinator last reported, as the main thread has it.
    const std::optional<TranscriptionCoordinator::Status>& transcriptionStatus() const { return transcriptionStatus_; }
    const std::vector<SessionActivity>& transcriptionActivity() const { return transcriptionActivity_; }
    const std::filesystem::path& root() const { return env_.root; }

private:
    // NotificationRouteHandler, on the main thread.
    bool isAppInFront() override;
    void handle(const NotificationRoute& route) override { handleNotificationRoute(route); }

    explicit AppController(Environment environment);
    void construct();
    void startUp();
    void step(std::string name, bool built = true) { log_.push_back({std::move(name), built}); }
    void handleSettingChanged(const std::string& name, std::optional<bool> enabled);
    void applyDetectionSetting();
    void wireTranscription();
    void handleTranscriptionStatus(const TranscriptionCoordinator::Status& status);
    void handleActivity(std::vector<SessionActivity> activity);

    Environment env_;
    std::vector<Step> log_;
    bool shutDown_ = false;

    std::unique_ptr<RecordingPresentationModel> recordingPresentation_;
    std::unique_ptr<PowerMonitor> powerMonitor_;
    std::shared_ptr<AutomaticRecordingLifecycle> recordingLifecycle_;
    std::shared_ptr<AudioTrackRecording> micRecorder_;
    std::shared_ptr<AudioTrackRecording> systemRecorder_;
    std::unique_ptr<ReviewPromptPolicy> reviewPrompt_;
    std::unique_ptr<FirstRunState> firstRun_;
    std::unique_ptr<SessionIndex> index_;
    std::unique_ptr<DetectionWorker> detectionCommands_;
    std::unique_ptr<StoreGateway> storeGateway_;
    std::unique_ptr<MeetingGroupStore> groupStore_;
    std::unique_ptr<MeetingDetectionRecordAdapter> recordAdapter_;
    std::unique_ptr<MeetingDetectionDiagnosticSink> meetingDetectionDiagnostics_;
    std::shared_ptr<RecordingController> recording_;
    std::unique_ptr<Updates> updates_;
    int presentationRecordingObserver_ = 0;
    bool askedForNotificationsThisLaunch_ = false;
    std::shared_ptr<NotificationRouter> notificationRouter_;
    std::vector<ObservationToken> observers_;
    std::optional<std::future<bool>> storeOpen_;
    std::optional<TranscriptionCoordinator::Status> transcriptionStatus_;
    std::vector<SessionActivity> transcriptionActivity_;
    // Last, so they go first: the coordinator's work still reaches the gateway and the
    // downloads while it winds down.
    std::unique_ptr<ModelDownloads> modelDownloads_;
    std::unique_ptr<TranscriptionCoordinator> transcription_;
};

} // namespace vellumo
