/*
 * Runs a TranscriptionCoordinator against scripted engines and diarizers, a hand-moved clock and
 * temporary session folders, and checks what each job leaves behind. A test first sets scripts and
 * settings, calls start(), builds folders with makeSession and enqueues them. It then blocks on
 * the recorded statuses or activities, since `.get()` on a coordinator call covers only the
 * request while the job itself runs on. Gates in the fakes hold a job at a chosen point so that
 * other calls can be made meanwhile. The results are read from marker files, transcripts, recorded
 * engine calls and exact log messages.
 */
#include "pipeline/TranscriptionCoordinator.h"

#include "foundation/Base64.h"
#include "foundation/Iso8601.h"
#include "sessions/SessionStore.h"
#include "speakers/VectorCoding.h"
#include "sessions/Transcript.h"
#include "settings/Settings.h"
#include "speakers/SessionSpeakers.h"
#include "transcription/LiveTranscriptFile.h"
#include "transcription/TranscriptionStalledError.h"

#include "../transcription/CoordinatorTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <future>
#include <thread>

namespace vellumo {
namespace {

using namespace std::chrono_literals;
using Status = TranscriptionCoordinator::Status;
using test::Script;

// The coordinator's callbacks capture this fixture and run while jobs are under way, so the
// fixture's members have to outlive the coordinator. Both TearDown and the member order see to
// that.
class CoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(root);
        settings = std::make_unique<SettingsStore>(dir / "settings.json");
        PipelineLog::install({log});
    }
    void TearDown() override
    {
        // The order matters: ending the coordinator first means its jobs can add no more records,
        // the flush then delivers what is pending, and only after that is the log target taken
        // away.
        coordinator.reset();
        PipelineLog::flush();
        PipelineLog::install({});
    }

    // Separate from SetUp so that a test can change scripts, settings, stallTimeout or nextEngines
    // first. It may be called again in one test: the assignment replaces the former coordinator
    // while the recorders keep their contents.
    void start()
    {
        coordinator = std::make_unique<TranscriptionCoordinator>(
            [this]() -> std::shared_ptr<TranscriptionEngine> {
                // Counting here lets tests tell a reused engine from a new load. The queue of
                // engines has no lock, so it is filled before start().
                enginesMade++;
                if (!nextEngines.empty()) {
                    auto next = nextEngines.front();
                    nextEngines.pop_front();
                    return next;
                }
                return engine;
            },
            [this] {
                diarizersMade++;
                return diarizer;
            },
            [] { return std::shared_ptr<PieceTranscribing>(); }, [this] { return onAC.load(); }, *settings,
            stallTimeout, [](const ModelKey&) { return true; },
            TranscriptionCoordinator::Services{&clock, &notices});
        // Both handlers are in place before start() returns, so the recorders see a job's statuses
        // and activities from its first one on.
        coordinator->setStatusHandler([this](const Status& s) { statuses.add(s); }).get();
        coordinator->setActivityHandler([this](const std::vector<SessionActivity>& a) { activities.add(a); }).get();
    }

    // A session folder with a WAV track per (key, seconds); "mic" speaks as "me", "system" as "them".
    std::filesystem::path makeSession(const std::string& name,
                                      std::vector<std::pair<std::string, double>> tracks = {{"mic", 1.0}},
                                      std::vector<long long> offsets = {})
    {
        auto folder = root / name;
        std::filesystem::create_directories(folder);
        std::vector<SessionMeta::WrittenTrack> written;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            auto [key, seconds] = tracks[i];
            std::string file = key + ".wav";
            // A track of 0 seconds is still listed in the metadata but gets no file, which is how
            // tests make a missing track. Otherwise the length is turned into samples at 16,000 a
            // second, so 4.0 s gives 64,000.
            if (seconds > 0)
                test::writeWav(folder / file, test::speechLike(static_cast<std::size_t>(seconds * 16000)));
            // Offsets are matched by position, and a track beyond the end of the list starts at 0.
            written.push_back({key, file, i < offsets.size() ? offsets[i] : 0});
        }
        auto when = std::chrono::system_clock::now();
        // The session's span is a fixed 60 seconds, whatever the length of its tracks, so a test
        // must not expect the two to agree.
        SessionMeta::write(folder, "mtg_0123", when, when + 60s, 60, written);
        return folder;
    }

    // Waits for the end of the `count`-th drain (a failed or idle status).
    void waitForDrains(std::size_t count = 1)
    {
        // The count runs over everything recorded since the last clear(), not since the previous
        // call. The second drain of a test is therefore waited for with 2; a repeated 1 would
        // return at once.
        statuses.waitUntil([count](const std::vector<Status>& all) {
            return std::count_if(all.begin(), all.end(), [](const Status& s) {
                       return s.kind == Status::Kind::idle || s.kind == Status::Kind::failed;
                   }) >= static_cast<long>(count);
        });
    }

    // `progressed`: the engine's first report has reached the activity (and beaten the heartbeat).
    void waitForStage(const std::string& session, bool transcribing, bool progressed = false)
    {
        // Only the newest list is looked at, and only its first entry, where the running session
        // stands. Checking the session's name keeps a list left over from an earlier job from
        // ending the wait.
        activities.waitUntil([&](const std::vector<std::vector<SessionActivity>>& all) {
            if (all.empty() || all.back().empty())
                return false;
            const SessionActivity& front = all.back().front();
            return front.session == session
                   && (transcribing ? front.stage.is<SessionActivity::Stage::Transcribing>()
                                    : front.stage.is<SessionActivity::Stage::Diarizing>())
                   && (!progressed || front.fraction.value_or(0) > 0);
        });
    }

    std::vector<std::string> messages()
    {
        // Without the flush, records still on their way to the target would be missed and the
        // counts would come out too low.
        PipelineLog::flush();
        std::vector<std::string> all;
        for (const auto& r : log->records())
            all.push_back(r.message);
        return all;
    }
    std::size_t countMessages(const std::string& text)
    {
        // Whole messages are compared, so a changed word, number or unit in a log text makes the
        // count 0. Checks that expect 0 would then pass for the wrong reason.
        auto all = messages();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), text));
    }
    bool has(const std::filesystem::path& folder, std::string_view file) { return std::filesystem::exists(folder / file); }

    test::TempDir dir;
    // Initialised from `dir`, so it has to be declared after it.
    std::filesystem::path root = dir / "Sessions";
    std::unique_ptr<SettingsStore> settings;
    // Starts at the real time and then moves only when a test advances it. Stall and retry waits
    // can so be crossed without waiting for them.
    ManualClock clock{std::chrono::system_clock::now()};
    std::shared_ptr<test::CollectingLogTarget> log = std::make_shared<test::CollectingLogTarget>();
    test::RecordingNotificationCenter notices;
    std::shared_ptr<test::ScriptedEngine> engine = std::make_shared<test::ScriptedEngine>();
    std::deque<std::shared_ptr<test::ScriptedEngine>> nextEngines; // made before `engine`
    std::shared_ptr<test::ScriptedDiarizer> diarizer = std::make_shared<test::ScriptedDiarizer>();
    // Atomic because the factories add to them from inside the coordinator's calls while the test
    // thread may be reading.
    std::atomic<int> enginesMade{0}, diarizersMade{0};
    std::atomic<bool> onAC{true};
    test::Recorder<Status> statuses;
    test::Recorder<std::vector<SessionActivity>> activities;
    // The expected log texts spell this value out as "0.2 seconds", so the two must be changed
    // together.
    std::chrono::nanoseconds stallTimeout = 200ms;
    // Declared last and so destroyed first, before the members that its callbacks use.
    std::unique_ptr<TranscriptionCoordinator> coordinator;
};

// What the session shows after one job, per engine outcome.
TEST_F(CoordinatorTest, OutcomesOfOneJob)
{
    enum class Stop { none, userCancel, stall };
    // One row gives the engine's behaviour, how the test intervenes, and which files must exist
    // afterwards. The segment count is compared only where a transcript is expected.
    struct Case {
        const char* name;
        Script script;
        Stop stop;
        bool transcript, failed, cancelled, notified;
        std::size_t segments;
    };
    const std::vector<Case> cases{
        {"success", Script::succeed, Stop::none, true, false, false, false, 2},
        {"empty", Script::empty, Stop::none, true, false, false, false, 0},
        {"throw", Script::fail, Stop::none, false, true, false, true, 0},
        {"cancel", Script::hang, Stop::userCancel, false, false, true, false, 0},
        {"stall", Script::hang, Stop::stall, false, true, false, true, 0},
    };
    // The rows share one log and one notification recorder, so the counts after the loop are sums
    // over the five cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh engine for each row keeps its list of cancellation flags at one entry, and its
        // hang gate is not one that an earlier row has used.
        engine = std::make_shared<test::ScriptedEngine>();
        engine->scripts["mic.wav"] = c.script;
        // Cleared so that waitForDrains() and the check of the last status see this case only. The
        // earlier coordinator is already gone by then and cannot add a late status.
        statuses.clear();
        start();
        auto folder = makeSession(c.name);
        coordinator->enqueue(folder).get();
        if (c.stop != Stop::none) {
            // Waiting for the first progress matters for the stall: a report that came in after
            // the clock's jump would count as fresh progress, and the job would not be seen as
            // stalled.
            waitForStage(c.name, true, true);
            if (c.stop == Stop::userCancel)
                coordinator->cancel(folder).get();
            else
                clock.advance(stallTimeout + 1s);
        }
        waitForDrains();
        // Ending the coordinator before the checks means that nothing is still working on the
        // folder or adding statuses while they run.
        coordinator.reset();
        EXPECT_EQ(has(folder, "transcript.json"), c.transcript);
        EXPECT_EQ(has(folder, "transcript.md"), c.transcript);
        EXPECT_EQ(has(folder, "transcribe.failed"), c.failed);
        EXPECT_EQ(has(folder, "transcribe.cancelled"), c.cancelled);
        EXPECT_EQ(has(folder, "transcribe.notified"), c.notified);
        // A cancelled job ends as idle, like a successful one; only the throwing and the stalled
        // case end as failed.
        EXPECT_EQ(statuses.values().back(), c.failed ? Status::failed(c.name) : Status::idle());
        if (c.transcript) {
            EXPECT_EQ(Transcript::read(folder).transcript->segments.size(), c.segments);
        }
        // The engine was handed the job's own cancel flag, so a stopped job stops its decode too.
        auto given = engine->cancellations.values();
        ASSERT_EQ(given.size(), 1u);
        EXPECT_EQ(given[0].isCancelled(), c.stop != Stop::none);
    }
    // One notice for the throwing case and one for the stall. A cancel that the user asked for is
    // not announced.
    EXPECT_EQ(notices.requests.values().size(), 2u);
    // The stall leaves three records: the watchdog's own, then the error's type, then its text.
    // The next two checks cover the latter two.
    EXPECT_EQ(countMessages("no progress for 0.2 seconds, stopping the job"), 1u);
    EXPECT_EQ(countMessages("transcription failed: TranscriptionStalledError"), 1u);
    EXPECT_EQ(countMessages("transcription failed: no transcription progress for 0.2 seconds"), 1u);
    EXPECT_EQ(countMessages("cancelling in-flight transcription"), 1u);
    EXPECT_EQ(countMessages("cancelled"), 1u);
}

TEST_F(CoordinatorTest, SessionsRunOneAtATimeInQueueOrderAndARetryOfAQueuedOrRunningFolderIsIgnored)
{
    // The track name is the same in the three sessions, so this script applies to each. Once the
    // gate is opened it no longer holds the later ones.
    engine->scripts["mic.wav"] = Script::hang;
    start();
    // The model check holds the first drain until both folders are queued.
    test::Gate modelsChecked;
    coordinator
        ->setEnsureModels([&](std::vector<ModelKey>) {
            return std::async(std::launch::async, [&] { modelsChecked.wait(); });
        })
        .get();
    auto a = makeSession("a"), b = makeSession("b"), c = makeSession("c");
    coordinator->enqueue(a).get();
    coordinator->enqueue(b).get();
    modelsChecked.open();
    waitForStage("a", true);
    // The activity can show the stage before the engine has been entered, so the start itself is
    // awaited before the queue is changed.
    engine->started.waitUntil([](const auto& s) { return !s.empty(); });
    coordinator->enqueue(a).get(); // running
    coordinator->enqueue(b).get(); // queued
    // The `true` puts the newcomer at the front of the queue: c is placed ahead of b, although b
    // was queued first.
    coordinator->enqueueIfAbsent(c, true).get();
    coordinator->enqueueIfAbsent(b, true).get(); // already queued: stays where it is

    // The running session leads the list and the queued ones follow in the order they will run: a,
    // then c at place 1, then b at place 2.
    auto shown = activities.values().back();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].session, "a");
    EXPECT_EQ(shown[1], (SessionActivity{"c", SessionActivity::Pipeline::transcription, SessionActivity::Stage::queued(1), std::nullopt}));
    EXPECT_EQ(shown[2].stage, SessionActivity::Stage::queued(2));
    EXPECT_EQ(engine->started.values().size(), 1u);

    engine->hang.open();
    waitForDrains();
    std::vector<Status> transcribing;
    for (const auto& s : statuses.values())
        if (s.kind == Status::Kind::transcribing)
            transcribing.push_back(s);
    // The number is how many sessions were still queued when that one began. Only b was waiting
    // when a started, since c came later, so a shows 1; then c leaves b behind, 1, and b leaves
    // none, 0.
    EXPECT_EQ(transcribing, (std::vector<Status>{Status::transcribing("a", 1), Status::transcribing("c", 1),
                                                 Status::transcribing("b", 0)}));
    EXPECT_EQ(engine->started.values().size(), 3u);
    // One load for the whole drain, one release at its end.
    EXPECT_EQ(enginesMade.load(), 1);
    EXPECT_EQ(engine->releases.load(), 1);
    EXPECT_TRUE(activities.values().back().empty());
    EXPECT_TRUE(coordinator->isIdle().get());
}

TEST_F(CoordinatorTest, OnBatteryWithThePowerRuleTheQueueWaitsForMainsPower)
{
    // With this rule on, the mains check stops transcription as well, as the skipped drain below
    // shows.
    settings->set(Settings::Key::llmCorrectionRequiresPower, true);
    onAC = false;
    start();
    auto a = makeSession("a"), b = makeSession("b");
    coordinator->enqueue(a).get();
    // No wait is needed: the power check is done by the time enqueue's result is ready, and no
    // drain is begun.
    EXPECT_EQ(countMessages("transcription skipped: on battery"), 1u);
    EXPECT_EQ(activities.values().back().at(0).stage, SessionActivity::Stage::waitingForPower());
    EXPECT_FALSE(coordinator->isDraining().get());

    onAC = true;
    // The power's return is not reported to the coordinator, which only asks through its callback.
    // Queueing b makes it ask again, and the one drain that follows takes a along too.
    coordinator->enqueue(b).get();
    waitForDrains();
    EXPECT_TRUE(has(a, "transcript.json"));
    EXPECT_TRUE(has(b, "transcript.json"));
}

TEST_F(CoordinatorTest, AFailedModelCheckLeavesTheQueueAsItWas)
{
    // With speaker separation on, a session needs two models, so the check can fail on the second
    // after the first has passed.
    settings->set(Settings::Key::diarizeSpeakers, true);
    settings->set(Settings::Key::transcriptionEngine, std::string("whisper-cpp"));
    engine->scripts["mic.wav"] = Script::hang;
    start();
    test::Recorder<std::vector<ModelKey>> asked;
    test::Gate allQueued;
    coordinator
        ->setEnsureModels([&](std::vector<ModelKey> keys) {
            asked.add(keys);
            // The speech model is there; the speaker model cannot be had.
            const bool speakers = keys == std::vector<ModelKey>{ModelKey::diarizer()};
            // `speakers` is captured by value because it is local to the outer lambda, which may
            // have returned before the task reads it. The gate is captured by reference and lives
            // in the test body.
            return std::async(std::launch::async, [&, speakers] {
                allQueued.wait();
                if (speakers) throw std::runtime_error("offline");
            });
        })
        .get();
    std::vector<std::filesystem::path> folders{makeSession("a"), makeSession("b"), makeSession("c")};
    for (const auto& f : folders)
        coordinator->enqueueIfAbsent(f, false).get();
    // Opened only once the three are queued, so that the failure message counts 3 sessions.
    allQueued.open();
    waitForDrains();
    // Asked one at a time, so the wait names the model that is missing: the speaker model,
    // not the speech model that is there.
    EXPECT_EQ(asked.values(), (std::vector<std::vector<ModelKey>>{{ModelKey::speech(TranscriptionEngineKind::whisper)},
                                                                  {ModelKey::diarizer()}}));
    // No transcribing status comes before the idle one: the models are checked before a session is
    // announced as started.
    EXPECT_EQ(statuses.values(), std::vector<Status>{Status::idle()});
    EXPECT_EQ(countMessages("diarizer download failed (offline), leaving 3 session(s) queued; next try in 60 s"), 1u);
    const auto waiting = activities.values().back();
    ASSERT_EQ(waiting.size(), 3u);
    for (const auto& activity : waiting) {
        EXPECT_EQ(activity.stage, SessionActivity::Stage::waitingForModel(ModelKey::diarizer()));
        EXPECT_NE(activity.label().find(ModelKey::diarizer().title()), std::string::npos) << activity.label();
    }
    // The queue is not empty, so the coordinator is not idle, even though the last status sent was
    // idle.
    EXPECT_FALSE(coordinator->isIdle().get());
    for (const auto& f : folders) {
        EXPECT_FALSE(has(f, "transcribe.failed"));
        EXPECT_FALSE(has(f, "transcript.json"));
    }
    EXPECT_EQ(engine->started.values().size(), 0u);
}

TEST(CoordinatorModelRetry, WaitsAMinuteDoublingToHalfAnHour)
{
    // The wait is 60 s times 2 to the power of failures minus 1, capped at 1800 s: 5 failures give
    // 60 × 16 = 960, and 6 would give 1920 and are cut to 1800. Zero failures count like one, and
    // 1000 checks that the doubling does not overflow.
    const std::vector<std::pair<int, long>> cases = {{0, 60}, {1, 60}, {2, 120}, {3, 240}, {5, 960}, {6, 1800}, {7, 1800}, {1000, 1800}};
    for (const auto& [failures, seconds] : cases)
        EXPECT_EQ(TranscriptionCoordinator::modelRetryDelay(failures).count(), seconds) << failures << " failures";
}

// Offline, each new recording used to start the whole download again, and the queued meetings
// looked as if they were next in line.
// The models' fetch as the coordinator sees it: every request is recorded, and it fails while
// the machine is offline.
struct SwitchableModels {
    std::atomic<bool> online = false;
    test::Recorder<std::vector<ModelKey>> asked;

    TranscriptionCoordinator::EnsureModels ensure()
    {
        // The returned function keeps a pointer to this object, so the object has to outlive its
        // last call. `online` is read at each request, so a change takes effect from the next one.
        return [this](std::vector<ModelKey> keys) {
            asked.add(keys);
            // The promise is settled before its future is handed out, so the coordinator has the
            // answer at once and no thread is involved.
            std::promise<void> done;
            if (online) done.set_value();
            else done.set_exception(std::make_exception_ptr(std::runtime_error("offline")));
            return done.get_future();
        };
    }
};

TEST_F(CoordinatorTest, AfterTheModelsCannotBeHadTheQueueWaitsSaysSoAndAsksAgainLater)
{
    start();
    SwitchableModels models;
    auto& online = models.online;
    auto& asked = models.asked;
    coordinator->setEnsureModels(models.ensure()).get();
    const auto a = makeSession("a"), b = makeSession("b"), c = makeSession("c");
    auto waitingForModel = [&] {
        const auto last = activities.values().back();
        // The emptiness test is needed because all_of is true for an empty list, which would pass
        // for a queue that had been lost.
        return !last.empty() && std::all_of(last.begin(), last.end(), [](const SessionActivity& activity) {
            return activity.stage == SessionActivity::Stage::waitingForModel(ModelKey::speech(TranscriptionEngineKind::whisperF16))
                   && !activity.isRunning();
        });
    };

    // Queued without being a user's retry, as a finished recording would be. Such arrivals respect
    // a running wait; enqueue() does not.
    coordinator->enqueueIfAbsent(a, false).get();
    waitForDrains();
    EXPECT_EQ(asked.values().size(), 1u);
    EXPECT_TRUE(waitingForModel());
    // Another recording joins the queue without another attempt.
    coordinator->enqueueIfAbsent(b, false).get();
    EXPECT_EQ(asked.values().size(), 1u);
    EXPECT_EQ(activities.values().back().size(), 2u);
    EXPECT_TRUE(waitingForModel());
    // Once the wait is over, the next arrival asks again; a second failure waits twice as long.
    clock.advance(61s);
    // The clock has moved 61 s, just past the first wait of 60 s. This arrival therefore starts a
    // second attempt, which fails for the three sessions now queued.
    coordinator->enqueueIfAbsent(c, false).get();
    waitForDrains(2);
    EXPECT_EQ(asked.values().size(), 2u);
    EXPECT_EQ(countMessages("speech.whisper-cpp-f16 download failed (offline), leaving 3 session(s) queued; next try in 120 s"), 1u);
    clock.advance(61s);
    // c has to leave the queue first, since enqueueIfAbsent ignores a folder that is already
    // there. Only 61 s of the second wait's 120 s have passed, so its return must not cause
    // another request.
    coordinator->cancel(c).get();
    coordinator->enqueueIfAbsent(c, false).get();
    EXPECT_EQ(asked.values().size(), 2u);
    // The user's own retry does not wait; with the model there, the queue is transcribed.
    online = true;
    coordinator->enqueue(a).get();
    // Two drains ended in failure above, so the third is the one that transcribes.
    waitForDrains(3);
    EXPECT_GT(asked.values().size(), 2u) << "the models are checked before each session";
    for (const auto& folder : {a, b, c}) EXPECT_TRUE(has(folder, "transcript.json")) << folder;
}

TEST_F(CoordinatorTest, TheNetworkComingBackEndsAModelWaitAndNothingElse)
{
    start();
    SwitchableModels models;
    auto& online = models.online;
    auto& asked = models.asked;
    coordinator->setEnsureModels(models.ensure()).get();
    // Not waiting: the network's return asks for nothing.
    coordinator->networkReturned().get();
    // Checked with nothing queued and no failure behind it, so a request here could only come from
    // the network call itself.
    EXPECT_EQ(asked.values().size(), 0u);

    const auto a = makeSession("a");
    coordinator->enqueueIfAbsent(a, false).get();
    waitForDrains();
    ASSERT_EQ(asked.values().size(), 1u);
    // Still offline: asked once more at once, then the wait doubles.
    coordinator->networkReturned().get();
    waitForDrains(2);
    EXPECT_EQ(asked.values().size(), 2u);
    EXPECT_EQ(countMessages("speech.whisper-cpp-f16 download failed (offline), leaving 1 session(s) queued; next try in 120 s"), 1u);
    // Online now, well inside the wait: the queue is transcribed without the user's retry.
    online = true;
    // The second failure set a wait of 120 s, of which none has passed on the manual clock.
    coordinator->networkReturned().get();
    waitForDrains(3);
    EXPECT_TRUE(has(a, "transcript.json"));
}

TEST_F(CoordinatorTest, StatusAndActivityReachTheMainExecutorInTheOrderSent)
{
    test::ManualExecutor main;
    start();
    std::vector<Status> seen;
    std::vector<std::vector<SessionActivity>> shown;
    // Replaces the handler set by start(). The relay posts each value to the manual executor, so
    // the plain vectors are filled only when this test runs it.
    coordinator->setStatusHandler(TranscriptionCoordinator::relay<Status>(main.poster(), [&](const Status& s) {
        seen.push_back(s);
        statuses.add(s);
    })).get();
    coordinator->setActivityHandler(TranscriptionCoordinator::relay<std::vector<SessionActivity>>(
        main.poster(), [&](const std::vector<SessionActivity>& a) { shown.push_back(a); })).get();
    coordinator->enqueue(makeSession("a")).get();
    // Nothing reaches the main side until it runs.
    EXPECT_TRUE(seen.empty());
    // waitForDrains() would block here for good: the statuses arrive only through the executor,
    // and this thread is the one that runs it. The loop alternates between delivering and giving
    // way to the job.
    while (true) {
        main.runAll();
        if (!seen.empty() && seen.back() == Status::idle())
            break;
        std::this_thread::yield();
    }
    // The session is announced before the engine is loaded, with 0 sessions left behind it in the
    // queue.
    EXPECT_EQ(seen, (std::vector<Status>{Status::transcribing("a", 0), Status::preparingEngine(), Status::idle()}));
    ASSERT_GE(shown.size(), 4u);
    EXPECT_EQ(shown.front().at(0).stage, SessionActivity::Stage::queued(1));
    EXPECT_TRUE(shown.back().empty());
    // The fraction never moves back while the job runs.
    double last = 0;
    for (const auto& list : shown)
        if (!list.empty() && list[0].fraction) {
            EXPECT_GE(*list[0].fraction, last);
            last = *list[0].fraction;
        }
    EXPECT_DOUBLE_EQ(last, 1.0);
}

TEST_F(CoordinatorTest, OneEngineLoadServesEveryCallerThatAsksWhileItRuns)
{
    // Holds the load open so that a second caller has a chance to arrive while it runs.
    engine->holdPrepare = true;
    start();
    std::shared_ptr<TranscriptionEngine> first, second;
    std::thread a([&] { first = coordinator->loadedEngine(); });
    std::thread b([&] { second = coordinator->loadedEngine(); });
    // Only the start of the load is certain here. The other thread may ask during the load or
    // after it; in both cases it must get the same engine and cause no second one.
    while (engine->prepares.load() == 0)
        std::this_thread::yield();
    engine->prepareGate.open();
    a.join();
    b.join();
    EXPECT_EQ(first, engine);
    EXPECT_EQ(second, engine);
    EXPECT_EQ(enginesMade.load(), 1);
    EXPECT_EQ(countMessages("preparing scripted scripted-1"), 1u);
    EXPECT_EQ(countMessages("prepared scripted"), 1u);
    // Loaded: no new load, status or record.
    EXPECT_EQ(coordinator->loadedEngine(), engine);
    // One load gives one status, and loading outside a job sends no idle status after it.
    EXPECT_EQ(statuses.values(), std::vector<Status>{Status::preparingEngine()});
    coordinator->releaseEngine().get();
    EXPECT_EQ(engine->releases.load(), 1);
}

TEST_F(CoordinatorTest, ACancelledSoleWaiterGivesUpTheLoadAndAFailedLoadIsForgotten)
{
    auto abandonedEngine = std::make_shared<test::ScriptedEngine>();
    abandonedEngine->holdPrepare = true;
    engine->holdPrepare = true;
    // Queued before start(): the first load gets this engine, and the later ones fall back to
    // `engine`.
    nextEngines.push_back(abandonedEngine);
    start();
    CancellationToken token;
    std::shared_ptr<TranscriptionEngine> first, second;
    std::thread waiter([&] { first = coordinator->loadedEngine(token); });
    // The token must be cancelled while the load is under way, not before it has begun.
    while (abandonedEngine->prepares.load() == 0)
        std::this_thread::yield();
    token.cancel();
    // Give the waiter time to notice its cancel; the load then has no one left who wants it.
    std::this_thread::sleep_for(200ms);
    std::thread later([&] { second = coordinator->loadedEngine(); });
    // A second engine being prepared while the first is still held shows that the later caller got
    // a load of its own instead of joining the abandoned one.
    while (engine->prepares.load() == 0)
        std::this_thread::yield();
    // The abandoned load is let finish first, while the new one is still held. This is the order
    // in which a late result could wrongly take the place of the wanted engine.
    abandonedEngine->prepareGate.open();
    waiter.join();
    engine->prepareGate.open();
    later.join();
    // The cancelled caller still receives its load's outcome, which is not installed.
    EXPECT_EQ(first, abandonedEngine);
    EXPECT_EQ(second, engine);
    EXPECT_EQ(coordinator->loadedEngine(), engine);
    EXPECT_EQ(enginesMade.load(), 2);
    EXPECT_EQ(countMessages("preparing scripted scripted-1"), 2u);
    // Both loads were begun, but only the installed one is recorded as prepared.
    EXPECT_EQ(countMessages("prepared scripted"), 1u);

    // Without the release, the next call would return the loaded engine and never reach the
    // failing load.
    coordinator->releaseEngine().get();
    engine->failPrepare = true;
    settings->set(Settings::Key::transcriptionEngine, std::string("whisper-large"));
    EXPECT_THROW(coordinator->loadedEngine(), std::runtime_error);
    EXPECT_THROW(coordinator->loadedEngine(), std::runtime_error);
    // Two loads above plus one for each failed call make 4: a failure is not remembered, so the
    // next caller tries afresh. The unknown engine name is likewise reported on each attempt.
    EXPECT_EQ(enginesMade.load(), 4);
    EXPECT_EQ(countMessages("unknown transcription engine \"whisper-large\"; using scripted"), 2u);
}

TEST_F(CoordinatorTest, TheWatchdogWatchesOnlyTheTranscribingStage)
{
    settings->set(Settings::Key::diarizeSpeakers, true);
    // The system track is needed below because only that one is diarized; with a microphone alone
    // this hang would not be reached.
    diarizer->hangDiarizing = true;
    start();
    auto folder = makeSession("a", {{"mic", 1.0}, {"system", 1.0}});
    coordinator->enqueue(folder).get();
    waitForStage("a", false);
    // Five times the timeout passes on the clock with no report, which would end a job in the
    // transcribing stage.
    clock.advance(stallTimeout * 5);
    // Several watchdog rounds pass while diarizing.
    std::this_thread::sleep_for(stallTimeout);
    diarizer->hang.open();
    waitForDrains();
    EXPECT_TRUE(has(folder, "transcript.json"));
    EXPECT_EQ(countMessages("no progress for 0.2 seconds, stopping the job"), 0u);
}

TEST_F(CoordinatorTest, LaunchScanQueuesPendingSessionsOldestFirst)
{
    engine->scripts["mic.wav"] = Script::hang;
    start();
    auto older = makeSession("2026.01.01-0900"), newer = makeSession("2026.01.02-0900");
    auto failed = makeSession("2026.01.03-0900"), done = makeSession("2026.01.04-0900");
    // A failure marker or an existing transcript keeps a session out of the scan, whatever the
    // file contains, and a folder without metadata is no session. Of the five folders, two are
    // left to resume.
    test::writeText(failed / "transcribe.failed", "");
    test::writeText(done / "transcript.json", "{}");
    std::filesystem::create_directories(root / "not-a-session");
    settings->set(Settings::Key::transcriptionEnabled, false);
    // With transcription switched off, the scan queues nothing and writes no message, so the later
    // count of "resuming 2" stays at 1.
    coordinator->enqueueUntranscribed(root).get();
    EXPECT_TRUE(coordinator->isIdle().get());
    settings->set(Settings::Key::transcriptionEnabled, true);
    coordinator->enqueueUntranscribed(root).get();
    waitForStage("2026.01.01-0900", true);
    coordinator->enqueueUntranscribed(root).get(); // the running and the queued one are tracked
    EXPECT_EQ(countMessages("resuming 2 untranscribed session(s)"), 1u);
    EXPECT_EQ(countMessages("resuming 1 untranscribed session(s)"), 0u);
    coordinator->cancel(newer).get();
    // Cancelling a queued session leaves the same marker as cancelling a running one, though no
    // job of its own was ever started.
    EXPECT_TRUE(has(newer, "transcribe.cancelled"));
    EXPECT_EQ(countMessages("cancelled while queued"), 1u);
    // A folder that the coordinator does not know is ignored: the call neither throws nor disturbs
    // the running job.
    coordinator->cancel(root / "unknown").get();
    engine->hang.open();
    waitForDrains();
    // Only the older session reached the engine; the cancelled one was dropped from the queue.
    EXPECT_EQ(engine->started.values().size(), 1u);
    EXPECT_TRUE(has(older, "transcript.json"));
}

TEST_F(CoordinatorTest, ARetryClearsTheMarkersSoASecondFailureIsAnnouncedAgain)
{
    engine->scripts["mic.wav"] = Script::fail;
    start();
    auto folder = makeSession("a");
    coordinator->enqueue(folder).get();
    waitForDrains(1);
    coordinator->enqueueIfAbsent(folder, false).get(); // no retry: markers stay, notice stays silent
    waitForDrains(2);
    EXPECT_EQ(notices.requests.values().size(), 1u);
    // The user's retry removes the markers, among them the one saying that the failure was
    // announced, so the third failure gives the second notice.
    coordinator->enqueue(folder).get();
    waitForDrains(3);
    EXPECT_EQ(notices.requests.values().size(), 2u);
    EXPECT_EQ(statuses.values().back(), Status::failed("a"));
}


std::vector<std::string> speakersOf(const Transcript& transcript)
{
    std::vector<std::string> speakers;
    for (const auto& s : transcript.segments)
        speakers.push_back(s.speaker);
    return speakers;
}

TEST_F(CoordinatorTest, TwoTracksWithTwoSystemSpeakersMakeTheTranscriptAndTheSpeakersFile)
{
    settings->set(Settings::Key::diarizeSpeakers, true);
    // S2 speaks first and so becomes them-1, and S1 becomes them-2: labels follow the order of
    // speaking, not the diarizer's names. S9 has a voiceprint but no turn and must not appear in
    // the result.
    diarizer->output.turns = {{"S2", 0, 1.5}, {"S1", 1.5, 4}};
    diarizer->output.prints = {{"S2", Voiceprint{VoiceSpace::emb256, {1, 0}}}, {"S1", Voiceprint{VoiceSpace::emb256, {0, 1}}},
                               {"S9", Voiceprint{VoiceSpace::emb256, {1, 1}}}};
    engine->languages["system.wav"] = "fr";
    start();
    test::Recorder<std::filesystem::path> changed;
    coordinator->setSessionChangedHandler([&](const std::filesystem::path& f) { changed.add(f); }).get();
    // The system track starts 250 ms after the microphone, which shifts its segments in the merged
    // transcript.
    auto folder = makeSession("a", {{"mic", 4.0}, {"system", 4.0}}, {0, 250});
    coordinator->enqueue(folder).get();
    waitForDrains();

    auto transcript = Transcript::read(folder).transcript;
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->engine, "scripted");
    EXPECT_EQ(transcript->model, "scripted-1");
    EXPECT_EQ(transcript->createdAt, Iso8601::format(clock.now()));
    EXPECT_EQ(transcript->diarizer, "scripted-diarizer");
    EXPECT_EQ(transcript->languages,
              (std::map<std::string, std::string>{{"me", "en"}, {"them-1", "fr"}, {"them-2", "fr"}}));
    // The engine gives each track lines at 0–1 s and 2–3.5 s. With the offset, the system's become
    // 250–1250 and 2250–3750 ms, and the tracks are merged by start time. Its second line begins
    // at 2 s, after the change at 1.5 s, and so goes to them-2.
    EXPECT_EQ(transcript->segments,
              (std::vector<Transcript::Segment>{{"me", 0, 1000, "Hello there.", 0.9f, 0.5f},
                                                {"them-1", 250, 1250, "Hello there.", 0.9f, 0.5f},
                                                {"me", 2000, 3500, "Second line.", 0.8f, 0.4f},
                                                {"them-2", 2250, 3750, "Second line.", 0.8f, 0.4f}}));
    EXPECT_TRUE(has(folder, "transcript.md"));
    // The engine was told where the system speaker changes; the microphone is never diarized.
    auto calls = engine->fileCalls.values();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].changePoints.empty());
    EXPECT_EQ(calls[1].changePoints, std::vector<double>{1.5});

    auto speakers = SessionSpeakers::read(folder);
    ASSERT_TRUE(speakers);
    EXPECT_EQ(speakers->diarizer, "scripted-diarizer");
    // The seconds of the system's speakers come from their turns: 1.5 − 0 = 1.5 and 4 − 1.5 = 2.5.
    // The microphone has no turns, so its value is the length of its lines, 1.0 + 1.5 = 2.5, and
    // it carries no voiceprint.
    EXPECT_EQ(speakers->labels,
              (std::map<std::string, SessionSpeakers::Entry>{
                  {"them-1", {"system", 1.5, VoiceSpace::emb256, base64Encode(VectorCoding::encode({1, 0}))}},
                  {"them-2", {"system", 2.5, VoiceSpace::emb256, base64Encode(VectorCoding::encode({0, 1}))}},
                  {"me", {"mic", 2.5, std::nullopt, std::nullopt}}}));
    EXPECT_EQ(changed.values(), std::vector<std::filesystem::path>{folder});
    EXPECT_EQ(countMessages("diarizing system.wav (scripted-diarizer)"), 1u);
    EXPECT_EQ(countMessages("coalesced system.wav 2 \u2192 2 segment(s)"), 1u);
    EXPECT_EQ(countMessages("done: 4 segments"), 1u);
    EXPECT_EQ(diarizer->releases.load(), 1);
    EXPECT_EQ(engine->releases.load(), 1);
}

TEST_F(CoordinatorTest, AFailedDiarizationOrTrackLeavesTheRestOfTheSession)
{
    settings->set(Settings::Key::diarizeSpeakers, true);
    diarizer->fail = true;
    engine->scripts["mic.wav"] = Script::fail;
    start();
    auto folder = makeSession("a", {{"mic", 2.0}, {"system", 2.0}});
    // Labels from an earlier run, which would no longer match the new transcript's speakers.
    SessionSpeakers::write(folder, std::string("old"), {{"them-3", {"system", 9, std::nullopt, std::nullopt}}});
    coordinator->enqueue(folder).get();
    waitForDrains();
    auto transcript = Transcript::read(folder).transcript;
    ASSERT_TRUE(transcript);
    // Without turns the system track is not split, so both of its lines carry the plain label. The
    // failed microphone adds nothing, yet one transcribed track is enough for the session to
    // succeed.
    EXPECT_EQ(speakersOf(*transcript), (std::vector<std::string>{"them", "them"}));
    EXPECT_FALSE(transcript->diarizer);
    EXPECT_FALSE(has(folder, "transcribe.failed"));
    EXPECT_EQ(statuses.values().back(), Status::idle());
    // Old labels do not outlive the new transcript.
    EXPECT_TRUE(SessionSpeakers::read(folder)->labels.empty());
    // Each failure is logged twice, once with the error's type and once with its text; the checks
    // below follow the same pattern for the track.
    EXPECT_EQ(countMessages("diarization failed for system.wav: runtime_error"), 1u);
    EXPECT_EQ(countMessages("diarization failed for system.wav: diarizer failed"), 1u);
    EXPECT_EQ(countMessages("skipping mic.wav: runtime_error"), 1u);
    EXPECT_EQ(countMessages("skipping mic.wav: decoder blew up on mic.wav"), 1u);
}

TEST_F(CoordinatorTest, AMissingTrackIsSkippedAndTheNextShowsItsPlaceInThePlan)
{
    start();
    // The microphone is in the metadata with 0 seconds, so it has no file on disk.
    auto folder = makeSession("a", {{"mic", 0}, {"system", 2.0}});
    coordinator->enqueue(folder).get();
    waitForDrains();
    EXPECT_EQ(countMessages("skipping missing track mic.wav"), 1u);
    bool sawSecondOfTwo = false;
    // The place is counted over the planned tracks, the missing one included, so the system track
    // shows as 2 of 2 and not as 1 of 1.
    for (const auto& list : activities.values())
        if (!list.empty())
            if (auto* t = list[0].stage.as<SessionActivity::Stage::Transcribing>())
                sawSecondOfTwo = sawSecondOfTwo || (t->track == "system.wav" && t->index == 2 && t->of == 2);
    EXPECT_TRUE(sawSecondOfTwo);
    EXPECT_EQ(speakersOf(*Transcript::read(folder).transcript), (std::vector<std::string>{"them", "them"}));
    EXPECT_FALSE(has(folder, "speakers.json"));
}

TEST_F(CoordinatorTest, ATrackThatIsAPipeDoesNotStopTheQueue)
{
    // Opening a FIFO for reading waits for a writer that never comes; the job must not.
    start();
    auto folder = makeSession("a", {{"mic", 1.0}, {"system", 2.0}});
    std::filesystem::remove(folder / "mic.wav");
    // The pipe takes the track's own name, so the path exists and a plain existence check would
    // let it through to be opened.
    ASSERT_EQ(::mkfifo((folder / "mic.wav").c_str(), 0600), 0);
    coordinator->enqueue(folder).get();
    waitForDrains();
    ASSERT_TRUE(has(folder, "transcript.json"));
    EXPECT_FALSE(has(folder, "transcribe.failed"));
}

TEST_F(CoordinatorTest, WhenNoTrackWithAudioCanBeTranscribedTheSessionFails)
{
    engine->scripts["mic.wav"] = Script::fail;
    engine->scripts["system.wav"] = Script::fail;
    start();
    auto folder = makeSession("a", {{"mic", 1.0}, {"system", 1.0}});
    coordinator->enqueue(folder).get();
    waitForDrains();
    EXPECT_FALSE(has(folder, "transcript.json"));
    EXPECT_TRUE(has(folder, "transcribe.failed"));
    EXPECT_TRUE(has(folder, "transcribe.notified"));
    EXPECT_EQ(notices.requests.values().size(), 1u);
    EXPECT_EQ(statuses.values().back(), Status::failed("a"));

    // Without any audio there is nothing to fail on: an empty transcript is the honest result.
    auto silent = makeSession("b", {{"mic", 0}});
    coordinator->enqueue(silent).get();
    waitForDrains(2);
    EXPECT_TRUE(Transcript::read(silent).transcript->segments.empty());
}

TEST_F(CoordinatorTest, ALiveTranscriptIsKeptUpToItsCoverageAndOnlyTheRestIsTranscribed)
{
    start();
    auto folder = makeSession("a", {{"mic", 40.0}, {"system", 10.0}});
    LiveTranscriptFile live{"whisper-cpp-turbo", "turbo", {}};
    // One live line, no language, and coverage up to 3.0 s. The coverage, not the line's end at
    // 1.5 s, decides where transcription goes on.
    live.tracks["mic"].record({{0.0, 1.5, "Live words.", 0.7f, {}}}, std::nullopt, 3.0);
    live.write(folder);
    coordinator->enqueue(folder).get();
    waitForDrains();

    auto pieces = engine->pieceCalls.values();
    ASSERT_EQ(pieces.size(), 3u);
    // The microphone from its coverage to its end, in consecutive pieces cut near 30 s.
    EXPECT_EQ(pieces[0].start, 48'000);
    // The bounds are 480,000 samples, or 30 s, give or take 79,200, or 4.95 s: the cut may move
    // within that window, so the exact count is not fixed.
    EXPECT_GE(pieces[0].count, 400'800u);
    EXPECT_LE(pieces[0].count, 559'200u);
    EXPECT_EQ(pieces[1].start, pieces[0].start + static_cast<std::int64_t>(pieces[0].count));
    // The second piece must end exactly at the track's end, 40 s × 16,000 = 640,000, so that no
    // audio is lost or read twice.
    EXPECT_EQ(pieces[1].start + static_cast<std::int64_t>(pieces[1].count), 640'000);
    // The system track has no live entry: all of it, from its start.
    EXPECT_EQ(pieces[2].start, 0);
    EXPECT_EQ(pieces[2].count, 160'000u);
    // With a live file present, the system track goes through the piece route too, although it has
    // no entry there.
    EXPECT_TRUE(engine->fileCalls.values().empty());

    auto transcript = Transcript::read(folder).transcript;
    ASSERT_TRUE(transcript);
    EXPECT_EQ(transcript->segments.front().text, "Live words.");
    EXPECT_EQ(transcript->segments.front().endMs, 1500);
    // No live language: the first piece that reports one gives it.
    EXPECT_EQ(transcript->languages->at("me"), "de");
    // Once the final transcript is written, the live file has served its purpose and is removed.
    EXPECT_FALSE(has(folder, "transcript.live.json"));
    EXPECT_EQ(countMessages("scripted mic.wav: live until 3.0s, 2 piece(s) after it, 3 segment(s), last segment ends at "
                            "40.0s of 40.0s"),
              1u);
}

TEST_F(CoordinatorTest, AFailedPieceFallsBackOnTheLiveTextAndKeepsTheLiveFile)
{
    engine->failingPieces = {1};
    start();
    auto folder = makeSession("a", {{"mic", 40.0}, {"system", 2.0}});
    LiveTranscriptFile live{"whisper-cpp-turbo", "turbo", {}};
    live.tracks["mic"].record({{0.0, 1.5, "Live words.", {}, {}}}, std::string("en"), 3.0);
    live.write(folder);
    coordinator->enqueue(folder).get();
    waitForDrains();

    auto transcript = Transcript::read(folder).transcript;
    ASSERT_TRUE(transcript);
    std::vector<std::string> texts;
    for (const auto& s : transcript->segments)
        texts.push_back(s.speaker + ": " + s.text);
    // One failed piece costs the microphone the text of its pieces altogether: only the live line
    // is left for "me". The system track is still transcribed after it.
    EXPECT_EQ(texts, (std::vector<std::string>{"me: Live words.", "them: system.wav piece 2."}));
    // The live file stays unchanged, since the audio after its coverage was not transcribed.
    EXPECT_EQ(LiveTranscriptFile::read(folder), live);
    EXPECT_FALSE(has(folder, "transcribe.failed"));
    EXPECT_EQ(countMessages("keeping the live text of mic.wav: piece failed"), 1u);
}

TEST_F(CoordinatorTest, UnreadableAudioAfterLiveTranscriptionKeepsTheLiveText)
{
    start();
    auto folder = makeSession("a", {{"mic", 1.0}});
    // Overwrites the audio with text that cannot be read as a WAV file, while the path and the
    // metadata stay valid.
    test::writeText(folder / "mic.wav", "not audio at all");
    LiveTranscriptFile live{"e", "m", {}};
    live.tracks["mic"].record({{0.5, 2.0, "Spoken live.", {}, {}}}, std::string("en"), 12.0);
    live.write(folder);
    coordinator->enqueue(folder).get();
    waitForDrains();
    auto transcript = Transcript::read(folder).transcript;
    ASSERT_TRUE(transcript);
    ASSERT_EQ(transcript->segments.size(), 1u);
    EXPECT_EQ(transcript->segments[0].text, "Spoken live.");
    // The engine had no audio to report a language for, so this one comes from the live file.
    EXPECT_EQ(transcript->languages->at("me"), "en");
    auto warned = messages();
    EXPECT_EQ(std::count_if(warned.begin(), warned.end(),
                            [](const std::string& m) {
                                // Searching backwards from position 0 can only match at the start,
                                // so this tests for a prefix. What follows is the error's own type
                                // or wording, which the test leaves open.
                                return m.rfind("mic.wav unreadable after live transcription, keeping the live text: ", 0) == 0;
                            }),
              2);
}
} // namespace
} // namespace vellumo
