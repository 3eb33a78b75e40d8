#include "CoordinatorTestSupport.h"
#include "PulseTestServer.h"
#include "SpeechTimeline.h"
#include "WhisperTestModel.h"
#include "audio/MicRecorder.h"
#include "audio/RecordingSession.h"
#include "audio/SystemAudioRecorder.h"
#include "settings/SettingsStore.h"
#include "transcription/LiveTranscriber.h"
#include "transcription/WhisperEngine.h"

#include <gtest/gtest.h>

#include <thread>

namespace vellumo {
namespace {

using namespace std::chrono_literals;

// A real recording on the private sound server, transcribed live while it runs by the whisper
// runtime on a random-weight model; the system track's speakers come from a scripted diarizer.
TEST(LiveRecording, PiecesAreTranscribedWhileRecordingAndTheRestAtTheEnd)
{
    test::PulseTestServer server;
    if (!server.isRunning()) GTEST_SKIP() << server.failure();
    test::TestModelFolder models;
    if (!models.make()) GTEST_SKIP() << "fixture missing: whisper/for-tests-silero-v6.2.0-ggml.bin";
    const auto speech = test::makeSpeech(server.folder() / "speech.wav", "The figures for the third quarter are ready.");
    if (!speech) GTEST_SKIP() << "espeak-ng or sox missing";
    // Long enough for one piece while recording (more than 35 s), with quiet stretches to cut at.
    const auto timeline = test::speechTimeline(*speech, server.folder() / "timeline.wav", {1, 9, 17, 25, 31}, 38);
    ASSERT_TRUE(timeline);

    auto engine = std::make_shared<WhisperEngine>(models.model, *models.catalog);
    engine->prepare().get();

    // Each piece's diarization calls its one voice by another id; the voice is the same.
    auto diarizer = std::make_shared<test::ScriptedDiarizer>();
    diarizer->pieceOutputs = {
        DiarizationOutput{{{"a", 0, 30}}, {{"a", Voiceprint{VoiceSpace::plda128, {1, 0, 0}}}}},
        DiarizationOutput{{{"b", 0, 8}}, {{"b", Voiceprint{VoiceSpace::plda128, {0.98f, 0.1f, 0}}}}},
    };

    test::TempDir folder;
    SettingsStore settings(folder / "settings.json");
    auto mic = std::make_shared<MicRecorder>(InputLevelMeter::SnapshotHandler{}, server.server(), &settings);
    auto system = std::make_shared<SystemAudioRecorder>(server.server());
    mic->prewarm();
    system->prewarm();
    std::filesystem::create_directories(folder / "Sessions");
    RecordingSession session(folder / "Sessions", mic, system, true, Clock::system(), folder / "spool");
    session.start();
    ASSERT_EQ(session.liveTracks().size(), 2u);

    test::Recorder<LiveTranscriptUpdate> updates;
    LiveTranscriber::Configuration c;
    c.dir = session.dir();
    c.offsetsMs = [&session] { return session.startOffsetsMs(); };
    c.engine = [engine] { return std::static_pointer_cast<PieceTranscribing>(engine); };
    c.speechModelReady = [] { return true; };
    c.speakers = LiveSpeakers{diarizer, "system"};
    c.powerHeld = [] { return false; };
    c.enabled = [] { return true; };
    c.wanted = [] { return true; };
    c.onUpdate = [&updates](const LiveTranscriptUpdate& update) { updates.add(update); };
    c.now = [] { return Clock::system().continuous(); };
    c.tracks = session.liveTracks();
    LiveTranscriber live(std::move(c));
    live.start();

    server.play(*timeline, "speakers");
    server.waitForPlayers();
    // The loop took the first piece of each track while the recording ran.
    updates.waitUntil([](const std::vector<LiveTranscriptUpdate>& all) {
        return !all.empty() && all.back().behindSeconds < 15;
    });
    auto during = LiveTranscriptFile::read(session.dir());
    ASSERT_TRUE(during) << "the live file is written after each piece";
    for (const auto& [key, track] : during->tracks) {
        SCOPED_TRACE(key);
        EXPECT_GE(track.coveredUntilMs, 25050);
        EXPECT_LE(track.coveredUntilMs, 34950);
    }
    EXPECT_EQ(during->engine, "whisper-cpp-test");

    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(session.finalise().kind == RecordingSession::Finalisation::Kind::complete);
    const auto file = live.finish(true);
    EXPECT_EQ(*LiveTranscriptFile::read(session.dir()), file);
    for (const auto& [key, track] : file.tracks) {
        SCOPED_TRACE(key);
        EXPECT_GE(track.coveredUntilMs, 37500) << "the rest was transcribed at the end";
        for (std::size_t i = 1; i < track.segments.size(); ++i)
            EXPECT_LE(track.segments[i - 1].startMs, track.segments[i].startMs);
    }
    EXPECT_FALSE(file.tracks.at("system").segments.empty()) << "the voice detector finds the speech and the model decodes it";

    // Updates arrive in order: the final lines only ever grow; the one voice keeps one label.
    const auto all = updates.values();
    for (std::size_t i = 1; i < all.size(); ++i) EXPECT_GE(all[i].segments.size(), all[i - 1].segments.size());
    EXPECT_EQ(diarizer->pieceCalls.load(), 2);
    const auto& last = all.back();
    EXPECT_EQ(last.prints.size(), 1u);
    for (const auto& line : last.segments)
        EXPECT_TRUE(line.speaker == "me" || line.speaker == "them") << line.speaker;
}

} // namespace
} // namespace vellumo
