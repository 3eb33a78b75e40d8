#include "QueueMainThread.h"
#include "RecordingController.h"

#include "Gate.h"
#include "PulseTestServer.h"
#include "TestSupport.h"
#include "analytics/Analytics.h"
#include "analytics/AnalyticsConsent.h"
#include "analytics/AnalyticsSink.h"
#include "audio/MicRecorder.h"
#include "recording/RecordingPresentationModel.h"
#include "audio/SystemAudioRecorder.h"
#include "foundation/SessionFiles.h"
#include "log/PipelineLog.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <thread>

namespace vellumo {
namespace {

using Origin = RecordingController::Origin;
using StopReason = RecordingController::StopReason;
using Kind = RecordingController::StopReason::Kind;
using Result = RecordingController::FinishRecordingResult;

MeetingSource zoomMeeting() { return {"bundle:zoom", "Zoom", MeetingSourceTier::meetingApplication}; }
MeetingSource teamsMeeting() { return {"bundle:teams-for-linux", "Teams", MeetingSourceTier::meetingApplication}; }

// Analytics records by name with their "reason" token, when they have one.
class CollectingAnalytics : public AnalyticsSink {
public:
    void record(const AnalyticsRecord& record) override
    {
        std::string line = record.name;
        if (auto it = record.properties.find("reason"); it != record.properties.end())
            line += " " + it->second.tokenValue().rawValue;
        if (auto it = record.properties.find("origin"); it != record.properties.end())
            line += " " + it->second.tokenValue().rawValue;
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    void setPersonProperties(const AnalyticsProperties&) override {}
    void flush() override {}
    std::vector<std::string> take()
    {
        Analytics::flush();
        std::lock_guard lock(mutex_);
        return std::exchange(lines_, {});
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Stands in for the transcription and summary services.
class ScriptedHandOff : public RecordingHandOff {
public:
    bool canTranscribeLive() override { return false; }
    bool startLive(const std::filesystem::path&, const std::vector<LiveTrack>&, StartOffsets) override
    {
        calls.push_back("startLive");
        return true;
    }
    void finishLive(const std::filesystem::path& folder, bool finalised, bool enqueue) override
    {
        calls.push_back("finishLive " + folder.filename().string() + " " + (finalised ? "1" : "0") +
                        (enqueue ? "1" : "0"));
    }
    void setRecording(bool recording) override { calls.push_back(recording ? "recording" : "not recording"); }
    void reloadIndex() override { calls.push_back("reloadIndex"); }
    void drainFollowUps(const std::filesystem::path&) override { calls.push_back("drainFollowUps"); }
    std::vector<std::string> calls;
};

// A recorder whose start fails, like a microphone that cannot be opened.
class FailingRecorder : public AudioTrackRecording {
public:
    void prewarm() override {}
    void start(const std::filesystem::path&) override { throw std::runtime_error("no input device"); }
    void stop() override {}
    std::optional<SystemTime> firstBufferAt() const override { return std::nullopt; }
    std::optional<SystemTime> lastBufferAt() const override { return std::nullopt; }
    bool hasRecordedAudio() const override { return false; }
    std::optional<InputLevelSnapshot> levelSnapshot() override { return std::nullopt; }
    std::shared_ptr<AudioLevelSink> levelRoute() const override { return nullptr; }
    std::shared_ptr<AudioLevelSink> levelSink() const override { return nullptr; }
    void setLevelSink(std::shared_ptr<AudioLevelSink>) override {}
    std::optional<std::string> writeFailureSummary() const override { return std::nullopt; }
    std::shared_ptr<TrackSampleFeed> feed() const override { return nullptr; }
    void setFeed(std::shared_ptr<TrackSampleFeed>) override {}
};

// The real microphone recorder, whose start waits until the test opens the gate.
class GatedRecorder : public AudioTrackRecording {
public:
    explicit GatedRecorder(std::shared_ptr<AudioTrackRecording> inner) : inner_(std::move(inner)) {}
    void prewarm() override { inner_->prewarm(); }
    void start(const std::filesystem::path& path) override
    {
        gate.wait();
        inner_->start(path);
    }
    void stop() override { inner_->stop(); }
    std::optional<SystemTime> firstBufferAt() const override { return inner_->firstBufferAt(); }
    std::optional<SystemTime> lastBufferAt() const override { return inner_->lastBufferAt(); }
    bool hasRecordedAudio() const override { return inner_->hasRecordedAudio(); }
    std::optional<InputLevelSnapshot> levelSnapshot() override { return inner_->levelSnapshot(); }
    std::shared_ptr<AudioLevelSink> levelRoute() const override { return inner_->levelRoute(); }
    std::shared_ptr<AudioLevelSink> levelSink() const override { return inner_->levelSink(); }
    void setLevelSink(std::shared_ptr<AudioLevelSink> sink) override { inner_->setLevelSink(std::move(sink)); }
    std::optional<std::string> writeFailureSummary() const override { return inner_->writeFailureSummary(); }
    std::shared_ptr<TrackSampleFeed> feed() const override { return inner_->feed(); }
    void setFeed(std::shared_ptr<TrackSampleFeed> feed) override { inner_->setFeed(std::move(feed)); }

    test::Gate gate;

private:
    std::shared_ptr<AudioTrackRecording> inner_;
};

std::string commandName(const DetectionCommand& command)
{
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, DetectionCommand::Start>) return "start " + std::to_string(c.generation);
            else if constexpr (std::is_same_v<C, DetectionCommand::Stop>)
                return c.suppressCurrentMeeting ? "stop suppress" : "stop";
            else if constexpr (std::is_same_v<C, DetectionCommand::SuppressCurrentMeeting>) return "suppress";
            else if constexpr (std::is_same_v<C, DetectionCommand::ReplayCurrentMeetingStart>) return "replay";
            else return "shutdown";
        },
        command.value);
}

std::string notificationName(const VellumoNotification& notification)
{
    std::string name(VellumoNotification::kindID(notification.kind()));
    if (const auto* stopped = std::get_if<VellumoNotification::RecordingStopped>(&notification.value)) {
        const char* reasons[] = {"meetingEnded", "detectionDisabled", "systemSleep", "safetyLimit"};
        name += std::string(" ") + reasons[static_cast<int>(stopped->reason)];
        if (stopped->source) name += " " + *stopped->source;
        if (stopped->promise == TranscriptionPromise::whenModelDownloaded) name += " (once the model is downloaded)";
    }
    if (const auto* failed = std::get_if<VellumoNotification::RecordingFailedToStart>(&notification.value))
        name += failed->microphoneDenied ? " denied" : " input";
    return name;
}

// The recording road on the test sound server with the real recorders, a main thread the
// test runs by hand, and stand-ins that note what reaches the other services.
class RecordingControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!server.isRunning()) GTEST_SKIP() << server.failure();
        defaults = std::make_shared<SettingsStore>(home.root() / "settings.json");
        Settings::registerDefaults(*defaults);
        Settings::setAutomaticMeetingDetection(true, *defaults);
        AnalyticsConsent::setEnabled(true, *defaults);
        Analytics::reset(); // nothing buffered by an earlier test
        Analytics::install({analytics});
        PipelineLog::install({log});
        mic = std::make_shared<MicRecorder>(InputLevelMeter::SnapshotHandler{}, server.server(), defaults.get());
        system = std::make_shared<SystemAudioRecorder>(server.server());
    }
    void TearDown() override
    {
        controller.reset();
        Analytics::reset();
        PipelineLog::install({});
    }

    void make(std::shared_ptr<AudioTrackRecording> micRecorder = nullptr)
    {
        RecordingController::Services services;
        services.mainThread = &main;
        services.root = home.root() / "Sessions";
        services.defaults = defaults.get();
        services.clock = &clock;
        services.mic = micRecorder ? micRecorder : mic;
        services.system = system;
        services.presentation = &presentation;
        services.lifecycle = lifecycle;
        services.diagnostics = sink.get();
        services.sendCommand = [this](DetectionCommand command) {
            if (auto* start = std::get_if<DetectionCommand::Start>(&command.value)) handler = start->handler;
            commands.push_back(commandName(command));
        };
        services.handOff = handOff;
        services.notify = [this](const VellumoNotification& n) { notifications.push_back(notificationName(n)); };
        services.microphoneDenied = [this] { return microphoneDenied; };
        services.isOnACPower = [] { return true; };
        services.speechModelReady = [this] { return speechModelReady; };
        services.spoolFolder = home.root() / "spool";
        services.runTicker = false;
        controller = RecordingController::make(std::move(services));
    }

    // Detection switched on, as at launch, so events of that generation count.
    std::uint64_t enableDetection()
    {
        controller->automaticDetectionSettingChanged(true);
        return lifecycle->generation();
    }
    // Delivers an event the way the engine's handler does, then runs the main thread.
    void deliver(const MeetingDetectionEvent& event)
    {
        ASSERT_TRUE(handler);
        handler(event);
        main.runPending();
    }
    // Runs the main thread until the start completed and, for a running recording, until both
    // tracks hold audio (a recording stopped before its first buffer is, rightly, not finalised).
    void waitForStart()
    {
        ASSERT_TRUE(main.runUntil([&] { return !controller->isStarting(); }, std::chrono::seconds(60)));
        if (!controller->isRecording()) return;
        for (int attempt = 0; attempt < 400 && !(mic->hasRecordedAudio() && system->hasRecordedAudio()); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    std::vector<std::string> diagnostics()
    {
        sink->drain();
        std::lock_guard lock(mutex);
        return std::exchange(diagnosticTexts, {});
    }
    std::vector<std::filesystem::path> sessionFolders()
    {
        std::vector<std::filesystem::path> folders;
        if (!std::filesystem::exists(home.root() / "Sessions")) return folders;
        for (const auto& entry : std::filesystem::directory_iterator(home.root() / "Sessions"))
            if (entry.is_directory()) folders.push_back(entry.path());
        return folders;
    }

    test::PulseTestServer server;
    test::ScopedXdgHome home;
    std::shared_ptr<SettingsStore> defaults;
    std::shared_ptr<CollectingAnalytics> analytics = std::make_shared<CollectingAnalytics>();
    std::shared_ptr<test::CollectingLogTarget> log = std::make_shared<test::CollectingLogTarget>();
    std::shared_ptr<AudioTrackRecording> mic;
    std::shared_ptr<AudioTrackRecording> system;
    test::QueueMainThread main;
    ManualClock clock{std::chrono::system_clock::now()};
    RecordingPresentationModel presentation;
    std::shared_ptr<AutomaticRecordingLifecycle> lifecycle = std::make_shared<AutomaticRecordingLifecycle>();
    std::mutex mutex;
    std::vector<std::string> diagnosticTexts;
    std::shared_ptr<MeetingDetectionDiagnosticSink> sink = std::make_shared<MeetingDetectionDiagnosticSink>(
        [this](const MeetingDetectionDiagnostic& d, SystemTime) {
            std::lock_guard lock(mutex);
            diagnosticTexts.push_back(d.text());
        });
    std::shared_ptr<ScriptedHandOff> handOff = std::make_shared<ScriptedHandOff>();
    std::vector<std::string> commands;
    std::vector<std::string> notifications;
    bool speechModelReady = true;
    DetectionCommand::EventHandler handler;
    bool microphoneDenied = false;
    std::shared_ptr<RecordingController> controller;
};

TEST_F(RecordingControllerTest, AManualRecordingStartsStopsAndIsHandedOn)
{
    make();
    controller->toggleRecording();
    EXPECT_TRUE(controller->isStarting());
    ASSERT_NE(presentation.state().recording(), nullptr); // shown at 0 s at once
    waitForStart();
    ASSERT_TRUE(controller->isRecording());
    EXPECT_EQ(lifecycle->recordingOrigin(), Origin::manual());
    const auto folder = *controller->sessionFolder();

    controller->toggleRecording();
    ASSERT_TRUE(controller->lastFinish());
    EXPECT_EQ(controller->lastFinish()->kind, Result::Kind::finalised);
    EXPECT_TRUE(std::filesystem::exists(folder / SessionFiles::meta));
    EXPECT_TRUE(presentation.state().isIdle());
    EXPECT_FALSE(lifecycle->recordingOrigin());
    const std::string name = folder.filename().string();
    EXPECT_EQ(handOff->calls, (std::vector<std::string>{"recording", "not recording", "finishLive " + name + " 11",
                                                        "reloadIndex"}));
    EXPECT_TRUE(notifications.empty()); // a manual stop posts nothing
    EXPECT_EQ(analytics->take(), (std::vector<std::string>{"recording.started manual", "recording.stopped manual"}));
    EXPECT_TRUE(commands.empty());
    controller->waitForBackgroundWork();
}

TEST_F(RecordingControllerTest, AStopDuringTheStartDiscardsTheRecordingAndItsFolder)
{
    make();
    controller->toggleRecording();
    ASSERT_TRUE(controller->isStarting());
    ASSERT_EQ(sessionFolders().size(), 1u);
    controller->toggleRecording(); // the user stops before the recorders ran
    EXPECT_TRUE(presentation.state().isIdle());
    EXPECT_TRUE(controller->isStarting());
    waitForStart();
    controller->waitForBackgroundWork();
    EXPECT_FALSE(controller->isRecording());
    EXPECT_TRUE(sessionFolders().empty());
    EXPECT_TRUE(notifications.empty());
    EXPECT_TRUE(analytics->take().empty());
    EXPECT_TRUE(diagnostics().empty());
}

TEST_F(RecordingControllerTest, ADetectedMeetingIsRecordedAndItsEndStopsIt)
{
    make();
    enableDetection();
    ASSERT_EQ(commands, (std::vector<std::string>{"start 1"}));
    deliver(MeetingDetectionEvent::started(zoomMeeting()));
    waitForStart();
    ASSERT_TRUE(controller->isRecording());
    EXPECT_EQ(lifecycle->recordingOrigin(), Origin::automatic(zoomMeeting()));

    // Another meeting's end does not stop it.
    deliver(MeetingDetectionEvent::ended(teamsMeeting()));
    EXPECT_TRUE(controller->isRecording());
    deliver(MeetingDetectionEvent::ended(zoomMeeting()));
    EXPECT_FALSE(controller->isRecording());
    EXPECT_EQ(controller->lastFinish()->kind, Result::Kind::finalised);
    EXPECT_EQ(notifications, (std::vector<std::string>{"recording.started", "recording.stopped meetingEnded Zoom"}));
    EXPECT_EQ(analytics->take(),
              (std::vector<std::string>{"recording.started auto_detected", "recording.stopped meeting_ended"}));
    EXPECT_EQ(diagnostics(), (std::vector<std::string>{
                                 "automatic detection enabled", "automatic recording started: Zoom [bundle:zoom]",
                                 "automatic recording stopped for Zoom [bundle:zoom]: meeting activity ended"}));

    // An event of an older generation starts nothing.
    auto staleHandler = handler;
    controller->systemWillSleep();
    controller->systemDidWake();
    staleHandler(MeetingDetectionEvent::started(zoomMeeting()));
    main.runPending();
    EXPECT_FALSE(controller->isStarting());
    EXPECT_EQ(commands, (std::vector<std::string>{"start 1", "stop", "start 3"}));
    controller->waitForBackgroundWork();
}

// Offline before the first download, a stopped recording is not said to be transcribing.
TEST_F(RecordingControllerTest, WithoutTheSpeechModelTheStopSaysWhenTheMeetingWillBeTranscribed)
{
    speechModelReady = false;
    make();
    enableDetection();
    deliver(MeetingDetectionEvent::started(zoomMeeting()));
    waitForStart();
    ASSERT_TRUE(controller->isRecording());
    deliver(MeetingDetectionEvent::ended(zoomMeeting()));
    EXPECT_EQ(notifications, (std::vector<std::string>{"recording.started", "recording.stopped meetingEnded Zoom (once the model is downloaded)"}));
    controller->waitForBackgroundWork();
}

// The reasons a recording stops, with what each tells the user and analytics.
TEST_F(RecordingControllerTest, EachStopReasonHasItsNotificationAndAnalytics)
{
    make();
    enableDetection();
    struct Case {
        bool automatic;
        std::function<void()> stop;
        std::optional<std::string> notification;
        std::string analytics;
    } cases[] = {
        {false, [&] { controller->finishRecording(StopReason::manual()); }, std::nullopt, "manual"},
        {true, [&] { controller->systemWillSleep(); }, "recording.stopped systemSleep", "sleep"},
        {false, [&] { controller->finishRecording(StopReason::of(Kind::systemSleep)); }, std::nullopt, "sleep"},
        {true, [&] { controller->automaticDetectionSettingChanged(false); }, "recording.stopped detectionDisabled",
         "detection_off"},
        {false, [&] { controller->finishRecording(StopReason::of(Kind::safetyLimit)); },
         "recording.stopped safetyLimit", "cap"},
    };
    for (const auto& c : cases) {
        if (c.automatic) {
            controller->systemDidWake();
            controller->automaticDetectionSettingChanged(true);
            deliver(MeetingDetectionEvent::started(zoomMeeting()));
        } else {
            controller->startRecording(Origin::manual());
        }
        waitForStart();
        ASSERT_TRUE(controller->isRecording());
        notifications.clear();
        analytics->take();
        c.stop();
        EXPECT_FALSE(controller->isRecording()) << c.analytics;
        if (c.notification)
            EXPECT_EQ(notifications, std::vector<std::string>{*c.notification});
        else
            EXPECT_TRUE(notifications.empty()) << c.analytics;
        EXPECT_EQ(analytics->take(), std::vector<std::string>{"recording.stopped " + c.analytics});
    }
    // A manual recording goes on through sleep and a switched-off setting.
    controller->systemDidWake();
    controller->automaticDetectionSettingChanged(true);
    controller->startRecording(Origin::manual());
    waitForStart();
    controller->systemWillSleep();
    controller->systemDidWake();
    controller->automaticDetectionSettingChanged(false);
    EXPECT_TRUE(controller->isRecording());
    controller->finishRecording(StopReason::manual());
    controller->waitForBackgroundWork();
}

TEST_F(RecordingControllerTest, AMeetingThatStartsDuringAManualRecordingIsReplayedWhenItEnds)
{
    make();
    enableDetection();
    controller->startRecording(Origin::manual());
    waitForStart();
    deliver(MeetingDetectionEvent::started(zoomMeeting()));
    EXPECT_EQ(controller->unclaimedAutomaticMeeting(), zoomMeeting());
    EXPECT_TRUE(lifecycle->recordingOrigin() == Origin::manual()); // not stopped, not replaced
    controller->finishRecording(StopReason::manual());
    EXPECT_EQ(commands.back(), "replay");
    // The engine answers the replay with the start of the meeting it still sees.
    deliver(MeetingDetectionEvent::started(zoomMeeting()));
    waitForStart();
    EXPECT_TRUE(controller->isRecording());
    EXPECT_FALSE(controller->unclaimedAutomaticMeeting());

    // When the waiting meeting ends first, nothing is replayed.
    controller->finishRecording(StopReason::manual());
    controller->startRecording(Origin::manual());
    waitForStart();
    deliver(MeetingDetectionEvent::started(teamsMeeting()));
    deliver(MeetingDetectionEvent::ended(teamsMeeting()));
    const auto sent = commands.size();
    controller->finishRecording(StopReason::manual());
    EXPECT_EQ(commands.size(), sent);
    controller->waitForBackgroundWork();
}

TEST_F(RecordingControllerTest, ThreeFailedAutomaticStartsGiveTheMeetingUp)
{
    make(std::make_shared<FailingRecorder>());
    enableDetection();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        deliver(MeetingDetectionEvent::started(zoomMeeting()));
        waitForStart();
        EXPECT_FALSE(controller->isRecording());
        EXPECT_EQ(controller->unclaimedAutomaticMeeting().has_value(), attempt < 3) << attempt;
        EXPECT_EQ(controller->consecutiveAutomaticStartFailures(), attempt < 3 ? attempt : 0);
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"start 1", "suppress"}));
    EXPECT_EQ(notifications, (std::vector<std::string>(3, "recording.failedToStart input")));
    ASSERT_NE(presentation.state().blocked(), nullptr);
    EXPECT_EQ(*presentation.state().blocked(), RecordingBlockedState::failedToStart());
    const auto texts = diagnostics();
    EXPECT_EQ(std::count(texts.begin(), texts.end(),
                         "automatic recording start failed for Zoom [bundle:zoom]: no input device"),
              3);
    EXPECT_EQ(texts.back(), "automatic recording start failed for Zoom [bundle:zoom]: no input device");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "current meeting suppressed"), 1);
    PipelineLog::flush();
    const auto records = log->records();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const PipelineLogRecord& r) {
        return r.privacy == PipelinePrivacy::safe && r.message.starts_with("recording failed to start: ");
    }));

    // Denied microphone access blocks further starts until the user acts.
    microphoneDenied = true;
    controller->startRecording(Origin::manual());
    waitForStart();
    EXPECT_EQ(notifications.back(), "recording.failedToStart denied");
    EXPECT_EQ(analytics->take().back(), "permission.denied_at_use");
    controller->toggleRecording();
    EXPECT_FALSE(controller->isStarting());
}

TEST_F(RecordingControllerTest, AMeetingThatEndsDuringItsAutomaticStartIsNotRecordedForHours)
{
    auto gated = std::make_shared<GatedRecorder>(mic);
    make(gated);
    enableDetection();
    deliver(MeetingDetectionEvent::started(zoomMeeting()));
    ASSERT_TRUE(controller->isStarting()); // the recorders wait at the gate
    deliver(MeetingDetectionEvent::ended(zoomMeeting()));
    // Another meeting begins meanwhile: it is remembered, not forgotten.
    deliver(MeetingDetectionEvent::started(teamsMeeting()));
    gated->gate.open();
    waitForStart();
    controller->waitForBackgroundWork();
    EXPECT_FALSE(controller->isRecording());
    EXPECT_TRUE(sessionFolders().empty());
    EXPECT_EQ(controller->unclaimedAutomaticMeeting(), teamsMeeting());
    EXPECT_FALSE(lifecycle->recordingOrigin());
    EXPECT_EQ(commands.back(), "replay"); // the waiting meeting may start now
}

TEST_F(RecordingControllerTest, TheEightHourLimitStopsTheRecordingAndSetsItsMeetingAside)
{
    make();
    enableDetection();
    deliver(MeetingDetectionEvent::started(zoomMeeting()));
    controller->recordingClockTick(); // a tick during the start shows the time but never stops
    ASSERT_TRUE(controller->isStarting());
    waitForStart();
    ASSERT_TRUE(controller->isRecording());
    clock.advance(RecordingController::safetyLimit - std::chrono::seconds(1));
    controller->recordingClockTick();
    EXPECT_TRUE(controller->isRecording());
    ASSERT_NE(presentation.state().recording(), nullptr);
    clock.advance(std::chrono::seconds(1));
    controller->recordingClockTick();
    EXPECT_FALSE(controller->isRecording());
    EXPECT_EQ(commands.back(), "suppress");
    EXPECT_EQ(notifications.back(), "recording.stopped safetyLimit");
    const auto texts = diagnostics();
    const std::vector<std::string> tail(texts.end() - 3, texts.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "eight-hour safety limit reached: automatic Zoom [bundle:zoom] recording",
                        "current meeting suppressed",
                        "automatic recording stopped for Zoom [bundle:zoom]: eight-hour safety limit"}));
    controller->waitForBackgroundWork();
}

TEST_F(RecordingControllerTest, ShutdownFinalisesARunningRecordingAndLeavesNoStartRunning)
{
    make();
    enableDetection();
    controller->startRecording(Origin::manual());
    waitForStart();
    const auto folder = *controller->sessionFolder();
    controller->sendDetectionCommand(*lifecycle->shutdown());
    controller->shutdown();
    EXPECT_FALSE(controller->isRecording());
    EXPECT_TRUE(std::filesystem::exists(folder / SessionFiles::meta));
    EXPECT_TRUE(notifications.empty());
    EXPECT_EQ(commands.back(), "shutdown");
    controller->startRecording(Origin::manual()); // nothing starts after shutdown
    EXPECT_FALSE(controller->isStarting());
}

TEST_F(RecordingControllerTest, ShutdownDuringAStartDiscardsIt)
{
    make();
    controller->startRecording(Origin::manual());
    ASSERT_TRUE(controller->isStarting());
    controller->sendDetectionCommand(*lifecycle->shutdown());
    controller->shutdown();
    EXPECT_FALSE(controller->isStarting());
    EXPECT_FALSE(controller->isRecording());
    EXPECT_TRUE(sessionFolders().empty());
    main.runPending(); // the start's own report finds nothing left to do
    EXPECT_FALSE(controller->isRecording());
}

} // namespace
} // namespace vellumo
