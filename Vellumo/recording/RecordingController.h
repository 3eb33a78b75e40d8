#pragma once

#include "recording/DetectionCommand.h"
#include "common/MainThread.h"
#include "pipeline/RecordingHandOff.h"

#include "audio/InputLevelMeter.h"
#include "recording/RecordingPolicies.h"
#include "detection/AutomaticRecordingLifecycle.h"
#include "detection/MeetingDetectionDiagnosticSink.h"
#include "foundation/BackgroundWork.h"
#include "foundation/Clock.h"
#include "notifications/VellumoNotification.h"

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

namespace vellumo {

class AudioTrackRecording;
class RecordingPresentationModel;
class RecordingSession;
class SettingsStore;

// The one recording that can run at a time, started by hand or for a detected meeting, and
// the application side of automatic recording. Everything runs on the main thread except
// the recorders' start, which runs on a thread of its own and reports back; a stop that
// arrives meanwhile is remembered and the started recording is then discarded with its folder.
class RecordingController : public std::enable_shared_from_this<RecordingController> {
public:
    using Origin = AutomaticRecordingLifecycle::Origin;

    struct StopReason {
        enum class Kind { manual, meetingEnded, detectionDisabled, systemSleep, safetyLimit, shutdown };
        Kind kind = Kind::manual;
        MeetingSource source; // meetingEnded only

        static StopReason manual() { return {}; }
        static StopReason meetingEnded(MeetingSource s) { return {Kind::meetingEnded, std::move(s)}; }
        static StopReason of(Kind kind) { return {kind, {}}; }
    };

    struct FinishRecordingResult {
        enum class Kind { finalised, notFinalised, noSession };
        Kind kind = Kind::noSession;
        std::optional<Origin> origin; // finalised
        std::string time;             // notFinalised
        std::filesystem::path dir;
    };

    struct Services {
        MainThread* mainThread = nullptr;
        std::filesystem::path root; // the "Sessions" folder
        SettingsStore* defaults = nullptr;
        const Clock* clock = &Clock::system();
        std::shared_ptr<AudioTrackRecording> mic;
        std::shared_ptr<AudioTrackRecording> system;
        RecordingPresentationModel* presentation = nullptr;
        std::shared_ptr<AutomaticRecordingLifecycle> lifecycle;
        MeetingDetectionDiagnosticSink* diagnostics = nullptr;
        // Yields into the detection-command stream; never blocks.
        std::function<void(DetectionCommand)> sendCommand;
        std::shared_ptr<RecordingHandOff> handOff;
        std::function<void(const VellumoNotification&)> notify;
        // The microphone check of the recording doctor: true when capture is denied.
        std::function<bool()> microphoneDenied;
        std::function<bool()> isOnACPower;
        // Whether the chosen engine's speech model is on disk; when absent it is taken to be.
        std::function<bool()> speechModelReady;
        std::function<void()> refreshMenuBar;
        // Asks for notification permission: (after a result, quitting, going to sleep).
        std::function<void(bool, bool, bool)> checkNotificationSettings;
        // Where live feeds spool; the default folder when none.
        std::optional<std::filesystem::path> spoolFolder;
        // Runs the one-second clock on a thread of its own; tests tick by hand.
        bool runTicker = true;
    };

    static std::shared_ptr<RecordingController> make(Services services);
    ~RecordingController();
    RecordingController(const RecordingController&) = delete;
    RecordingController& operator=(const RecordingController&) = delete;

    // Main thread, all of them.
    void toggleRecording();
    void startRecording(Origin origin);
    void finishRecording(StopReason reason);

    // Detection: commands from lifecycle transitions and the engine's events.
    void sendDetectionCommand(const AutomaticRecordingLifecycle::DetectorTransition& transition);
    void handleMeetingDetectionEvent(const MeetingDetectionEvent& event, std::uint64_t generation);
    // The stored setting at launch and every change of it.
    void automaticDetectionSettingChanged(bool enabled);
    void systemWillSleep();
    void systemDidWake();

    // The one-second clock: elapsed time, level and the eight-hour safety stop.
    void recordingClockTick();
    // One level sample, published only when it changed (the shell's meter runs it while visible).
    void sampleInputLevel();

    // Shutdown's part, after the lifecycle shut down and detection was told: a running
    // recording is finalised on the spot; a start in flight is waited for and discarded, so
    // no recording is left running.
    void shutdown();

    bool isRecording() const { return session_ != nullptr; }
    bool isStarting() const { return pendingStart_ != nullptr; }
    std::optional<std::filesystem::path> sessionFolder() const;
    const std::optional<MeetingSource>& unclaimedAutomaticMeeting() const { return unclaimedAutomaticMeeting_; }
    int consecutiveAutomaticStartFailures() const { return consecutiveAutomaticStartFailures_; }
    const std::optional<FinishRecordingResult>& lastFinish() const { return lastFinish_; }
    const InputLevelSnapshot& recordingLevel() const { return recordingLevel_; }
    // Waits for the work that runs off the main thread (discards, prewarms) to end.
    void waitForBackgroundWork();

    static constexpr Clock::Duration safetyLimit = RecordingSafetyPolicy::maximumDuration;

private:
    struct PendingStart {
        std::shared_ptr<RecordingSession> session;
        Origin origin;
        Clock::Duration instant{};
        std::shared_future<std::exception_ptr> result;
        // Automatic starts: the meeting ended while the recorders were starting.
        bool meetingEndedWhileStarting = false;
    };

    explicit RecordingController(Services services);
    void record(MeetingDetectionDiagnostic diagnostic);
    void refreshMenuBar();
    bool detectionSettingOn() const;
    void suppressCurrentMeeting();
    void completeRecordingStart(const std::shared_ptr<PendingStart>& start, std::exception_ptr error);
    void recordingStartFailed(const std::exception_ptr& error, const Origin& origin);
    FinishRecordingResult finalizeRecording(const StopReason& reason);
    void scheduleFollowUpsWithoutTranscription(const FinishRecordingResult& result);
    void discard(std::shared_ptr<RecordingSession> session, bool inBackground);
    void prewarmInBackground();
    void startRecordingClock();
    void clearRecordingClock();
    InputLevelSnapshot takeInputLevel() const;
    std::uint64_t uptimeNanos() const;

    Services services_;
    std::shared_ptr<RecordingSession> session_;
    std::shared_ptr<PendingStart> pendingStart_;
    bool stopRequestedWhileStarting_ = false;
    std::optional<MeetingSource> unclaimedAutomaticMeeting_;
    int consecutiveAutomaticStartFailures_ = 0;
    std::optional<Clock::Duration> monotonicStartedAt_;
    std::uint64_t tapeStartedAtUptimeNanos_ = 0;
    RecordingSafetyDeadline recordingSafetyDeadline_;
    bool recordingStopRunning_ = false;
    InputLevelSnapshot recordingLevel_;
    std::optional<FinishRecordingResult> lastFinish_;
    std::optional<std::jthread> ticker_;
    BackgroundWork background_; // last: its destructor waits for the work that uses the fields
};

} // namespace vellumo
