/*
 * Runs the system audio recorder against a test sound server with its own sinks and checks the tap
 * it opens, the track it writes, the levels it pushes and the messages it logs. The fixture
 * generates a 440 Hz and a 660 Hz tone, and the tests play them into a named sink while recording,
 * then read the track back as an ordered list of tones. That order shows which output was captured
 * and when. The last test needs no server: it gives the recorder an address where nothing listens.
 */
#include "audio/SystemAudioRecorder.h"

#include "CaptureTestSupport.h"
#include "PulseTestServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

namespace vellumo {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Counts what the recorder pushes towards the microphone's meter.
class CountingSink : public AudioLevelSink {
public:
    void receive(const float* samples, std::int64_t count, double sampleRate) override
    {
        // The fields are atomic so that a test may read them while another thread delivers. The
        // peak below is a separate load and store, so it is exact only while one thread at a time
        // calls this.
        frames += count;
        rate = sampleRate;
        for (std::int64_t i = 0; i < count; ++i) loudest = std::max(loudest.load(), std::fabs(samples[i]));
    }
    std::atomic<std::int64_t> frames{0};
    std::atomic<double> rate{0};
    std::atomic<float> loudest{0};
};

class SystemAudioRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here also keeps the test body from running, so no test meets a missing server or
        // empty tone paths.
        if (!server.isRunning()) GTEST_SKIP() << server.failure();
        // A tone that could not be made becomes an empty path, which the assertions below turn
        // into a fatal failure.
        tone440 = test::makeTone(server.folder() / "440.wav", 440, 1.2).value_or("");
        tone660 = test::makeTone(server.folder() / "660.wav", 660, 1.2).value_or("");
        ASSERT_FALSE(tone440.empty());
        ASSERT_FALSE(tone660.empty());
        // The folder must exist before recording: starting a track in a missing folder throws, as
        // the first test shows.
        std::filesystem::create_directory(dir / "2026.12.14-0900");
        track = dir / "2026.12.14-0900" / "system.opus";
    }
    void playInto(const std::filesystem::path& tone, const std::string& sink)
    {
        server.play(tone, sink);
        server.waitForPlayers();
        // The players have ended by now; the extra wait leaves time for the last buffers to reach
        // the recorder before the caller stops it or switches outputs.
        std::this_thread::sleep_for(150ms);
    }

    // Members are destroyed in reverse order, after the test's local recorder, so the recorder
    // never outlives its server, folder or log.
    test::RecordedLog log;
    test::PulseTestServer server;
    test::TempDir dir;
    std::filesystem::path tone440, tone660, track;
};

TEST_F(SystemAudioRecorderTest, ANewTapFirstThenTheWarmOneWithTheSameId)
{
    SystemAudioRecorder recorder(server.server());
    auto sink = std::make_shared<CountingSink>();
    recorder.setLevelSink(sink);
    EXPECT_EQ(recorder.levelSnapshot(), std::nullopt);
    EXPECT_EQ(recorder.levelRoute(), nullptr);

    recorder.start(track);
    playInto(tone440, "speakers");
    recorder.stop();
    // Read after the stop on purpose: the tap stays open between recordings, and its id is
    // compared with the next one's.
    const auto firstTap = recorder.tapID();
    ASSERT_TRUE(firstTap);
    EXPECT_TRUE(recorder.hasRecordedAudio());
    // The 1.2 s tone is 57600 frames at 48000 Hz, so this bound leaves 0.2 s of slack.
    EXPECT_GT(sink->frames.load(), 48000);
    EXPECT_EQ(sink->rate.load(), 48000);
    EXPECT_GT(sink->loudest.load(), 0.3f);

    const auto audio = test::readMonoTrack(track);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(test::tonesInOrder(audio), (std::vector<int>{440}));

    recorder.start(dir / "2026.12.14-0900" / "second.opus");
    recorder.stop();
    EXPECT_EQ(recorder.tapID(), firstTap);

    const auto starts = log.messagesStartingWith("system: ");
    // Two recordings give two messages each: the tap at the start, then the buffer count at the
    // stop.
    ASSERT_EQ(starts.size(), 4u);
    const std::string description = " clock=\"[^\"]+\" at 48000 Hz tap=48000 Hz, 2 ch, float32";
    EXPECT_THAT(starts[0], MatchesRegex("system: new tap " + std::to_string(*firstTap) + description));
    EXPECT_THAT(starts[1], MatchesRegex("system: [0-9]+ of [0-9]+ buffers held sound"));
    EXPECT_THAT(starts[2], MatchesRegex("system: warm tap " + std::to_string(*firstTap) + description));
    EXPECT_THAT(starts[3], MatchesRegex("system: [0-9]+ of [0-9]+ buffers held sound"));

    try {
        recorder.start(dir / "no-such-folder" / "system.opus");
        FAIL() << "started without a track file";
    } catch (const SystemAudioRecorder::RecorderError& error) {
        EXPECT_EQ(error.kind(), SystemAudioRecorder::RecorderError::Kind::fileCreationFailed);
        EXPECT_THAT(error.what(), StartsWith("output file creation failed: "));
    }
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.tapID(), std::nullopt) << "a failed start keeps no tap";
}

TEST_F(SystemAudioRecorderTest, AnIdleWarmTapFollowsTheDefaultOutput)
{
    server.addNullSink("headphones");
    SystemAudioRecorder recorder(server.server());
    // A null result means success. The probe leaves its tap open, so there is an output to follow
    // without any recording.
    EXPECT_EQ(recorder.probe(), nullptr);
    ASSERT_TRUE(recorder.tapOutput());
    EXPECT_EQ(recorder.tapOutput()->uid, "speakers");

    server.pactl({"set-default-sink", "headphones"});
    // The switch arrives asynchronously, hence the polling; the output is tested before it is
    // dereferenced because there may be none for a moment.
    EXPECT_TRUE(test::eventually([&] { return recorder.tapOutput() && recorder.tapOutput()->uid == "headphones"; }));
    // A burst of changes settles on the last one.
    server.pactl({"set-default-sink", "speakers"});
    server.pactl({"set-default-sink", "headphones"});
    server.pactl({"set-default-sink", "speakers"});
    EXPECT_TRUE(test::eventually([&] { return recorder.tapOutput() && recorder.tapOutput()->uid == "speakers"; }));
    EXPECT_FALSE(recorder.isRecording());
}

TEST_F(SystemAudioRecorderTest, FollowsANewDefaultOutputMidRecordingWithTheGapFilled)
{
    server.addNullSink("headphones");
    SystemAudioRecorder recorder(server.server());
    recorder.prewarm();
    recorder.start(track);
    playInto(tone440, "speakers");

    server.pactl({"set-default-sink", "headphones"});
    // The second tone must wait for the tap to move, or its beginning would play into a sink that
    // is not yet recorded.
    ASSERT_TRUE(test::eventually([&] { return recorder.tapOutput() && recorder.tapOutput()->uid == "headphones"; }));
    playInto(tone660, "headphones");
    recorder.stop();

    const auto restarts = log.messagesStartingWith("system audio output changed mid-recording, restarted · ");
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_THAT(restarts[0], HasSubstr("clock=\""));
    const auto audio = test::readMonoTrack(track);
    EXPECT_EQ(test::tonesInOrder(audio), (std::vector<int>{440, 660}));
    // The time between the first and last buffer includes the switch, so a track that left the gap
    // out would be shorter than this by the gap's length.
    const double recorded =
        std::chrono::duration<double>(*recorder.lastBufferAt() - *recorder.firstBufferAt()).count();
    EXPECT_NEAR(audio.seconds(), recorded, 0.4) << "the outage is filled, so the track keeps time";
}

TEST(SystemAudioRecorderNoServer, ProbeAndStartReportTheTapFailureAndKeepNothing)
{
    test::TempDir dir;
    // The socket path lies in a fresh, empty folder, so connecting has to fail.
    SystemAudioRecorder recorder("unix:" + (dir / "none").string());
    const auto failure = recorder.probe();
    // This must be fatal, since rethrowing a null exception pointer is undefined behaviour.
    ASSERT_NE(failure, nullptr);
    try {
        std::rethrow_exception(failure);
    } catch (const SystemAudioRecorder::RecorderError& error) {
        EXPECT_EQ(error.kind(), SystemAudioRecorder::RecorderError::Kind::tapCreationFailed);
        EXPECT_NE(error.status(), 0);
    }
    EXPECT_EQ(recorder.tapID(), std::nullopt);
    // The probe hands its error back, while a start throws it; neither may leave a tap or a
    // recording state behind.
    EXPECT_THROW(recorder.start(dir / "system.opus"), SystemAudioRecorder::RecorderError);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(recorder.tapID(), std::nullopt);
    EXPECT_FALSE(recorder.hasRecordedAudio());
}

} // namespace
} // namespace vellumo
