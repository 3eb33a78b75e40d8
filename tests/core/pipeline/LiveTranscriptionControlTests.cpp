/*
 * Drives the live side of TranscriptionCoordinator with scripted engines, hand-fed sample feeds
 * and a manual clock. A test starts a session with startLive, puts samples into a feed, calls
 * tickLive to have them looked at, and ends with finishLive, which may save a live file and queue
 * the full transcription. Results arrive through the status and live handlers while the test goes
 * on, so tests wait on recorders instead of reading once. The provider callbacks read fixture
 * state meanwhile, so what a test changes during a session, such as the power state or the missing
 * models, is atomic or under the mutex.
 */
#include "pipeline/TranscriptionCoordinator.h"

#include "audio/TrackSampleFeed.h"
#include "sessions/SessionMeta.h"
#include "settings/Settings.h"
#include "transcription/LiveTranscriber.h"
#include "transcription/LiveTranscriptFile.h"

#include "../transcription/CoordinatorTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <unordered_set>

namespace vellumo {
namespace {

using namespace std::chrono_literals;
using LiveStatus = TranscriptionCoordinator::Status;

// An engine that loads but cannot decode pieces, as the transducer engine.
class WholeFileEngine : public TranscriptionEngine {
public:
    std::string name() const override { return "whole-file"; }
    std::string model() const override { return "whole-file-1"; }
    using TranscriptionEngine::prepare;
    using TranscriptionEngine::transcribe;
    std::future<void> prepare(ModelProgressHandler) override { return ready(); }
    std::future<TranscriptionResult> transcribe(const std::filesystem::path&, std::vector<double>,
                                                std::optional<std::string>, std::function<void(double)>,
                                                CancellationToken) override
    {
        std::promise<TranscriptionResult> result;
        result.set_value({});
        return result.get_future();
    }
    std::future<void> release() override { return ready(); }

private:
    static std::future<void> ready()
    {
        std::promise<void> done;
        done.set_value();
        return done.get_future();
    }
};

class LiveControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(root);
        settings = std::make_unique<SettingsStore>(dir / "settings.json");
        settings->set(Settings::Key::liveTranscriptOn, true);
        PipelineLog::install({log});
    }
    void TearDown() override
    {
        // The coordinator goes first: its callbacks use this fixture and it may still be writing
        // to the log. Only then is the log flushed and the target taken out.
        coordinator.reset();
        PipelineLog::flush();
        PipelineLog::install({});
    }

    void start()
    {
        coordinator = std::make_unique<TranscriptionCoordinator>(
            [this]() -> std::shared_ptr<TranscriptionEngine> {
                // Looked at each time an engine is asked for, so a test can switch kinds midway,
                // once the loaded engine is released.
                if (wholeFile) return std::make_shared<WholeFileEngine>();
                return engine;
            },
            [this] { return diarizer; },
            [this] {
                draftsMade++;
                return std::static_pointer_cast<PieceTranscribing>(draftEngine);
            },
            [this] { return onAC.load(); }, *settings, 10s,
            [this](const ModelKey& key) {
                // The coordinator may ask from another thread while a test is changing missing or
                // counting asked.
                std::lock_guard lock(mutex);
                asked.push_back(key);
                return !missing.count(key);
            },
            TranscriptionCoordinator::Services{&clock, nullptr});
        // Waiting for the handler to be in place means that no status of the first job can slip
        // past the recorder.
        coordinator->setStatusHandler([this](const LiveStatus& s) { statuses.add(s); }).get();
        coordinator->setLiveHandler([this](const LiveTranscriptUpdate& u) { updates.add(u); }).get();
    }

    // A finished session folder with a one-second microphone track, as the queue needs it.
    std::filesystem::path makeFolder(const std::string& name)
    {
        auto folder = root / name;
        std::filesystem::create_directories(folder);
        test::writeWav(folder / "mic.wav", test::speechLike(16000));
        auto when = std::chrono::system_clock::now();
        SessionMeta::write(folder, "mtg_0123", when, when + 60s, 60, {{"mic", "mic.wav", 0}});
        return folder;
    }

    // Hands out the fixture's own feeds each time, so feed(*mic) reaches the session started with
    // this list. A session that must not take over another's samples needs a feed of its own.
    std::vector<LiveTrack> liveTracks()
    {
        return {{"mic", "mic.wav", "me", mic}, {"system", "system.wav", "them", system}};
    }
    // With both offsets at 0, a place in a track is also the time in the session: sample 640000 at
    // 16000 a second is 40000 ms.
    static TranscriptionCoordinator::StartOffsets offsets()
    {
        return [] { return std::map<std::string, std::int64_t>{{"mic", 0}, {"system", 0}}; };
    }
    // The count is in samples of one channel at 16000 a second, so 40 * 16000 is forty seconds.
    void feed(TrackSampleFeed& into, std::int64_t count)
    {
        into.submit(AudioBuffer{{16000, 1}, test::speechLike(static_cast<std::size_t>(count))});
    }

    // The transcriber's own loop may run the tick a request joins, so wait for the effect.
    void waitForFinalLines()
    {
        coordinator->tickLive().get();
        updates.waitUntil([](const std::vector<LiveTranscriptUpdate>& all) {
            return !all.empty() && !all.back().segments.empty();
        });
    }

    std::size_t count(const std::string& text)
    {
        // Records may still be on their way, so the log is flushed before counting. The text must
        // match in full.
        PipelineLog::flush();
        std::size_t n = 0;
        for (const auto& record : log->records()) n += record.message == text;
        return n;
    }
    std::size_t askedFor(const ModelKey& key)
    {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count(asked.begin(), asked.end(), key));
    }

    test::TempDir dir;
    std::filesystem::path root = dir / "Sessions";
    std::unique_ptr<SettingsStore> settings;
    ManualClock clock{std::chrono::system_clock::now()};
    std::shared_ptr<test::CollectingLogTarget> log = std::make_shared<test::CollectingLogTarget>();
    std::shared_ptr<test::ScriptedEngine> engine = std::make_shared<test::ScriptedEngine>();
    std::shared_ptr<test::ScriptedEngine> draftEngine = std::make_shared<test::ScriptedEngine>();
    std::shared_ptr<test::ScriptedDiarizer> diarizer = std::make_shared<test::ScriptedDiarizer>();
    std::shared_ptr<TrackSampleFeed> mic = std::make_shared<TrackSampleFeed>(std::nullopt);
    std::shared_ptr<TrackSampleFeed> system = std::make_shared<TrackSampleFeed>(std::nullopt);
    bool wholeFile = false;
    std::atomic<int> draftsMade{0};
    std::atomic<bool> onAC{true};
    std::mutex mutex;
    std::unordered_set<ModelKey> missing;
    std::vector<ModelKey> asked;
    test::Recorder<LiveStatus> statuses;
    test::Recorder<LiveTranscriptUpdate> updates;
    // Declared last, so that even without TearDown it is destroyed before the members its
    // callbacks and pointers reach.
    std::unique_ptr<TranscriptionCoordinator> coordinator;
};

TEST_F(LiveControlTest, WhetherARecordingCanBeTranscribedLive)
{
    struct Case {
        std::optional<bool> enabled;
        std::optional<std::string> engine;
        bool live;
    };
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, true},   {false, std::nullopt, false},      {true, "parakeet-streaming", false},
        {true, "whisper-cpp", true},          {true, "kaldi", true},             {false, "whisper-cpp-f16", false},
    };
    for (const auto& c : cases) {
        // All rows share one settings file. Rows that leave a field unset stand before the first
        // row that sets it, so no saved value can stand in for a default; keep that order.
        SettingsStore store(dir / "cases.json");
        if (c.enabled) store.set(Settings::Key::transcriptionEnabled, *c.enabled);
        if (c.engine) store.set(Settings::Key::transcriptionEngine, *c.engine);
        EXPECT_EQ(TranscriptionCoordinator::canTranscribeLive(store), c.live)
            << c.enabled.value_or(true) << " " << c.engine.value_or("(none)");
    }
}

TEST_F(LiveControlTest, StartLiveRefusesQuietly)
{
    start();
    auto folder = makeFolder("a");
    // Each refusal has one cause: no tracks, an engine without live support, then transcription
    // switched off. The engine is set back before the last, so the causes stay apart.
    EXPECT_FALSE(coordinator->startLive(folder, {}, offsets()).get());
    settings->set(Settings::Key::transcriptionEngine, std::string("parakeet-streaming"));
    EXPECT_FALSE(coordinator->startLive(folder, liveTracks(), offsets()).get());
    settings->set(Settings::Key::transcriptionEngine, std::string("whisper-cpp"));
    settings->set(Settings::Key::transcriptionEnabled, false);
    EXPECT_FALSE(coordinator->startLive(folder, liveTracks(), offsets()).get());
    PipelineLog::flush();
    EXPECT_TRUE(log->records().empty());

    settings->set(Settings::Key::transcriptionEnabled, true);
    EXPECT_TRUE(coordinator->startLive(folder, liveTracks(), offsets()).get());
    EXPECT_FALSE(coordinator->startLive(makeFolder("b"), liveTracks(), offsets()).get()) << "one live session at a time";
    EXPECT_EQ(count("live transcription started"), 1u);
}

TEST_F(LiveControlTest, AFinishedRecordingIsSavedAndQueuedFirstWhileOlderSessionsWait)
{
    start();
    auto older = makeFolder("older");
    auto recording = makeFolder("recording");
    ASSERT_TRUE(coordinator->startLive(recording, liveTracks(), offsets()).get());
    coordinator->enqueue(recording).get(); // already queued once: it must stand in the queue once
    coordinator->enqueue(older).get();
    EXPECT_FALSE(coordinator->isDraining().get()) << "no job starts while a recording is live";

    feed(*mic, 40 * 16000);
    waitForFinalLines();
    // The forty seconds were not all decoded: one piece is final and the remainder waits for more
    // sound or for the end.
    EXPECT_EQ(engine->pieceCalls.values().size(), 1u);
    EXPECT_EQ(engine->prepares.load(), 1);
    EXPECT_EQ(updates.values().back().session, "recording");
    EXPECT_TRUE(engine->fileCalls.values().empty());

    coordinator->finishLive(recording, true, true).get();
    // The live file may already be gone again: the full transcription that follows removes it.
    auto pieces = engine->pieceCalls.values();
    ASSERT_EQ(pieces.size(), 2u) << "the rest was transcribed at the end";
    // The second piece must reach exactly the last of the 640000 samples, so nothing at the end is
    // lost. A piece starting at 480000, say, would hold 160000.
    EXPECT_EQ(pieces[1].start + static_cast<std::int64_t>(pieces[1].count), 40 * 16000);
    EXPECT_EQ(count("live transcription finished"), 1u);

    statuses.waitUntil([](const std::vector<LiveStatus>& all) {
        return std::count(all.begin(), all.end(), LiveStatus::idle()) >= 1
               && std::any_of(all.begin(), all.end(),
                              [](const LiveStatus& s) { return s.kind == LiveStatus::Kind::transcribing && s.session == "older"; });
    });
    std::vector<std::string> order;
    for (const auto& s : statuses.values())
        if (s.kind == LiveStatus::Kind::transcribing) order.push_back(s.session);
    // Equality also shows that each folder ran once: the early enqueue of the recording did not
    // add a second job.
    EXPECT_EQ(order, (std::vector<std::string>{"recording", "older"}));
}

TEST_F(LiveControlTest, FinishingWithoutFinalisingEndsAndSavesButQueuesNothing)
{
    start();
    auto folder = makeFolder("failed");
    ASSERT_TRUE(coordinator->startLive(folder, liveTracks(), offsets()).get());
    feed(*mic, 40 * 16000);
    waitForFinalLines();
    const auto pieces = engine->pieceCalls.values().size();
    coordinator->finishLive(folder, false, false).get();
    EXPECT_EQ(engine->pieceCalls.values().size(), pieces) << "the rest is not transcribed";
    // What was final is kept: with nothing queued, no full transcription comes along to remove the
    // live file.
    EXPECT_TRUE(LiveTranscriptFile::read(folder));
    EXPECT_EQ(count("live transcription finished"), 1u);
    EXPECT_TRUE(coordinator->isIdle().get());
    // Idle is awaited before the release is counted, since the engine is given back when the
    // coordinator comes to rest.
    statuses.waitUntil([](const std::vector<LiveStatus>& all) { return !all.empty() && all.back() == LiveStatus::idle(); });
    EXPECT_EQ(engine->releases.load(), 1) << "the idle coordinator gives the engine back";

    // A session in which no engine ever ran leaves no live file.
    auto quiet = makeFolder("quiet");
    ASSERT_TRUE(coordinator->startLive(quiet, liveTracks(), offsets()).get());
    coordinator->finishLive(quiet, false, false).get();
    EXPECT_FALSE(std::filesystem::exists(quiet / "transcript.live.json"));
}

TEST_F(LiveControlTest, ANewSessionStartsOnlyAfterThePreviousOneHasEnded)
{
    start();
    auto first = makeFolder("first");
    ASSERT_TRUE(coordinator->startLive(first, liveTracks(), offsets()).get());
    feed(*mic, 40 * 16000);
    waitForFinalLines();
    // Not waited for yet: the next start is asked for while the first session may still be ending.
    auto ending = coordinator->finishLive(first, true, false);
    // It gets a new feed, since mic still belongs to the session that is ending.
    auto second = coordinator->startLive(makeFolder("second"),
                                         {{"mic", "mic.wav", "me", std::make_shared<TrackSampleFeed>(std::nullopt)}},
                                         offsets());
    EXPECT_TRUE(second.get());
    // Read before ending is waited for, so it is the second start alone that proves the order. All
    // 640000 samples are covered, hence 40000 ms.
    auto saved = LiveTranscriptFile::read(first);
    ASSERT_TRUE(saved) << "the first session was saved before the second began";
    EXPECT_EQ(saved->tracks.at("mic").coveredUntilMs, 40000);
    ending.get();
    EXPECT_EQ(count("live transcription finished"), 1u);
}

TEST_F(LiveControlTest, OnBatteryWithPowerRequiredTheRestIsLeftForLater)
{
    settings->set(Settings::Key::llmCorrectionRequiresPower, true);
    start();
    auto folder = makeFolder("battery");
    ASSERT_TRUE(coordinator->startLive(folder, liveTracks(), offsets()).get());
    feed(*mic, 40 * 16000);
    waitForFinalLines();
    const auto pieces = engine->pieceCalls.values().size();
    // Power goes only after the first lines are in, so the live piece ran on mains and just the
    // rest at the end is held back, although finishLive is told to finalise.
    onAC = false;
    coordinator->finishLive(folder, true, false).get();
    EXPECT_EQ(engine->pieceCalls.values().size(), pieces);
}

TEST_F(LiveControlTest, MissingSpeakerAndDraftModelsAreSaidOnceAndDraftsWait)
{
    settings->set(Settings::Key::diarizeSpeakers, true);
    missing = {ModelKey::diarizer(), ModelKey::liveDraft()};
    start();
    auto folder = makeFolder("models");
    ASSERT_TRUE(coordinator->startLive(folder, liveTracks(), offsets()).get());
    // Both models are looked for at the start and their absence does not stop the session; it goes
    // on without speakers and drafts.
    EXPECT_EQ(count("live speaker detection off: speaker model not downloaded"), 1u);
    EXPECT_EQ(count("live drafts off: draft model not downloaded"), 1u);

    feed(*mic, 5 * 16000);
    coordinator->tickLive().get();
    updates.waitUntil([](const std::vector<LiveTranscriptUpdate>& all) { return !all.empty(); });
    EXPECT_EQ(draftsMade.load(), 0) << "drafts wait for their model";
    EXPECT_FALSE(updates.values().back().speakersProvisional);
    EXPECT_FALSE(updates.values().back().drafting);

    {
        std::lock_guard lock(mutex);
        missing.clear();
    }
    // Moves the coordinator's time on without sleeping; with the models now there, drafts begin in
    // the same session.
    clock.advance(10s);
    coordinator->tickLive().get();
    updates.waitUntil([](const std::vector<LiveTranscriptUpdate>& all) { return !all.empty() && !all.back().drafts.empty(); });
    EXPECT_EQ(draftsMade.load(), 1);
    EXPECT_EQ(draftEngine->prepares.load(), 1);
    coordinator->finishLive(folder, false, false).get();
    EXPECT_EQ(draftEngine->releases.load(), 1);

    // Drafts switched off: no provider and no record.
    settings->set(Settings::Key::liveDraftEnabled, false);
    auto plain = makeFolder("plain");
    ASSERT_TRUE(coordinator->startLive(plain, liveTracks(), offsets()).get());
    EXPECT_EQ(count("live drafts off: draft model not downloaded"), 1u);
    coordinator->finishLive(plain, false, false).get();
}

TEST_F(LiveControlTest, TheLiveEngineIsCheckedLoadedAndMustDecodePieces)
{
    start();
    auto folder = makeFolder("engine");
    {
        std::lock_guard lock(mutex);
        // No engine is set, so the default one, whisper-cpp-f16, is the one to withhold.
        missing = {ModelKey::speech(TranscriptionEngineKind::whisperF16)};
    }
    ASSERT_TRUE(coordinator->startLive(folder, liveTracks(), offsets()).get());
    try {
        coordinator->liveEngine();
        ADD_FAILURE() << "an engine without its model was lent";
    } catch (const TranscriptionCoordinator::LiveError& error) {
        EXPECT_EQ(error.kind(), TranscriptionCoordinator::LiveError::Kind::modelNotDownloaded);
    }
    // Both the session's own loop and the call above may have run into the missing model, yet it
    // is said once.
    EXPECT_EQ(count("live transcription off: whisper-cpp-f16 model not downloaded"), 1u);

    {
        std::lock_guard lock(mutex);
        missing.clear();
    }
    // Once the transcriber has found the model it stops asking.
    coordinator->tickLive().get();
    updates.waitUntil([](const std::vector<LiveTranscriptUpdate>& all) {
        return !all.empty() && !all.back().waitingForModel;
    });
    EXPECT_EQ(coordinator->liveEngine(), engine);
    // Nothing but the next liveEngine call should ask between the two counts, so an unchanged
    // count means the loaded engine was lent without a look at its model.
    const auto asks = askedFor(ModelKey::speech(TranscriptionEngineKind::whisperF16));
    EXPECT_EQ(coordinator->liveEngine(), engine);
    EXPECT_EQ(askedFor(ModelKey::speech(TranscriptionEngineKind::whisperF16)), asks) << "a loaded engine is not checked";
    coordinator->finishLive(folder, false, false).get();

    wholeFile = true;
    // The loaded engine has to go first, or liveEngine would lend it again and never ask for the
    // whole-file one. That one derives from TranscriptionEngine alone, not from PieceTranscribing,
    // so it is refused although no model is missing.
    coordinator->releaseEngine().get();
    try {
        coordinator->liveEngine();
        ADD_FAILURE() << "an engine that cannot decode pieces was lent";
    } catch (const TranscriptionCoordinator::LiveError& error) {
        EXPECT_EQ(error.kind(), TranscriptionCoordinator::LiveError::Kind::engineCannotTranscribePieces);
    }
}

TEST_F(LiveControlTest, AStoppedUpdateGivesTheEnginesBackButKeepsTheSession)
{
    start();
    auto folder = makeFolder("stopped");
    ASSERT_TRUE(coordinator->startLive(folder, liveTracks(), offsets()).get());
    feed(*mic, 40 * 16000);
    waitForFinalLines();
    // Switched off in mid-session; the tick that follows makes the coordinator take notice without
    // waiting for its own loop.
    settings->set(Settings::Key::transcriptionEnabled, false);
    coordinator->tickLive().get();
    // The stopped update can arrive before the engine is released, hence the further wait below.
    updates.waitUntil([](const std::vector<LiveTranscriptUpdate>& all) { return !all.empty() && all.back().stopped; });
    // Released while the session is still live.
    while (engine->releases.load() == 0) std::this_thread::sleep_for(1ms);
    coordinator->finishLive(folder, true, true).get();
    // Still 1: finishing must not release the engine a second time.
    EXPECT_EQ(engine->releases.load(), 1);
    EXPECT_EQ(count("live transcription finished"), 1u);
    EXPECT_TRUE(coordinator->isIdle().get()) << "transcription is off: nothing is queued";
}

} // namespace
} // namespace vellumo
