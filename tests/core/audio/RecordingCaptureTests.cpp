// A whole recording from the private sound server: speech played to the speakers becomes the
// system track, a tone fed to the microphone the microphone track, and "meta.json" says how far
// apart they began.
#include "audio/MicRecorder.h"
#include "audio/RecordingSession.h"
#include "audio/SystemAudioRecorder.h"
#include "audio/TrackSampleFeed.h"
#include "settings/SettingsStore.h"

#include "CaptureTestSupport.h"
#include "PulseTestServer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <thread>

namespace vellumo {
namespace {

using namespace std::chrono_literals;

TEST(RecordingCapture, EachTrackHoldsOnlyItsOwnFeedWithMeasuredStartOffsets)
{
    test::PulseTestServer server;
    if (!server.isRunning()) GTEST_SKIP() << server.failure();
    test::TempDir dir;
    const auto speech = test::makeSpeech(server.folder() / "speech.wav",
                                         "Good morning everyone, let us look at the figures for the third quarter.");
    const auto tone = test::makeTone(server.folder() / "tone.wav", 523.25, 3);
    ASSERT_TRUE(speech && tone);

    SettingsStore settings(dir / "settings.json");
    auto mic = std::make_shared<MicRecorder>(InputLevelMeter::SnapshotHandler{}, server.server(), &settings);
    auto system = std::make_shared<SystemAudioRecorder>(server.server());
    mic->prewarm();
    system->prewarm();

    const auto root = dir / "Sessions";
    std::filesystem::create_directories(root);
    RecordingSession session(root, mic, system, true, Clock::system(), dir / "spool");
    session.start();
    server.play(*speech, "speakers");
    server.play(*tone, "micfeed");
    double loudest = 0;
    for (int i = 0; i < 40; ++i) { // the level display's ticks
        loudest = std::max(loudest, session.inputLevel()->level);
        std::this_thread::sleep_for(100ms);
    }
    server.waitForPlayers();
    std::this_thread::sleep_for(300ms);
    const auto offsetsWhileRecording = session.startOffsetsMs();
    EXPECT_EQ(session.finalise(), RecordingSession::Finalisation::complete());
    EXPECT_GT(loudest, 0.5) << "both sides reach the one level meter";

    // "meta.json": both tracks, offsets from the recorders' first buffers, the later one small.
    std::ifstream metaFile(session.dir() / "meta.json");
    const auto meta = nlohmann::json::parse(metaFile);
    EXPECT_EQ(meta["files"]["mic"], "mic.opus");
    EXPECT_EQ(meta["files"]["system"], "system.opus");
    const auto expected = RecordingSession::offsets(*mic->firstBufferAt(), *system->firstBufferAt());
    EXPECT_EQ(meta["start_offset_ms"]["mic"].get<std::int64_t>(), expected.at("mic"));
    EXPECT_EQ(meta["start_offset_ms"]["system"].get<std::int64_t>(), expected.at("system"));
    EXPECT_EQ(offsetsWhileRecording, expected);
    EXPECT_EQ(std::min(expected.at("mic"), expected.at("system")), 0);
    EXPECT_LT(std::max(expected.at("mic"), expected.at("system")), 1000);

    // The microphone track is the tone and nothing else.
    const auto micAudio = test::readMonoTrack(session.dir() / "mic.opus");
    EXPECT_EQ(micAudio.channels, 1);
    const double toneStart = test::firstLoud(micAudio, 0.1);
    ASSERT_GE(toneStart, 0);
    const auto toneSpan = micAudio.span(toneStart + 0.1, toneStart + 2.8);
    EXPECT_GT(test::steadyToneShare(toneSpan, micAudio.rate, 523.25), 0.9);
    EXPECT_NEAR(test::rms(toneSpan), 0.5 / std::sqrt(2.0), 0.05);
    EXPECT_LT(test::rms(micAudio.span(toneStart + 3.2, micAudio.seconds())), 0.01) << "no speech on the microphone";

    // The system track is speech at a speaking level, without the tone.
    const auto systemAudio = test::readMonoTrack(session.dir() / "system.opus");
    EXPECT_EQ(systemAudio.channels, 2);
    const double speechStart = test::firstLoud(systemAudio, 0.02);
    ASSERT_GE(speechStart, 0);
    const auto speechSpan = systemAudio.span(speechStart, speechStart + 2.5);
    EXPECT_GT(test::rms(speechSpan), 0.03);
    EXPECT_LT(test::toneShare(speechSpan, systemAudio.rate, 523.25), 0.05);
    const auto wholeSystem = systemAudio.span(0, systemAudio.seconds());
    EXPECT_LT(test::toneLevel(wholeSystem, systemAudio.rate, 523.25), 0.005) << "the microphone leaks into the system track";
    // The tone on its own track, a tenth of a second at a time: on a busy machine the tone's
    // player may stall, and the microphone then delivers the tone with a gap and out of step
    // (another client of the same source records the same gap), which one sum over the whole
    // track would count as a weaker tone.
    EXPECT_GT(test::windowedToneLevel(micAudio.span(0, micAudio.seconds()), micAudio.rate, 523.25), 0.1);

    // The live feeds carried the same audio at 16 kHz.
    const auto micLive = session.liveTracks().front().feed->take(16000 * 10);
    EXPECT_GT(micLive.samples.size(), 16000u * 3);
    EXPECT_GT(test::steadyToneShare(std::vector<float>(micLive.samples.begin() + static_cast<std::ptrdiff_t>(toneStart * 16000 + 1600),
                                                 micLive.samples.begin() + static_cast<std::ptrdiff_t>(toneStart * 16000 + 32000)),
                              16000, 523.25),
              0.9);
    for (const auto& track : session.liveTracks()) track.feed->close();
}

} // namespace
} // namespace vellumo
