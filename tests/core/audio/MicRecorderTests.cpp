/*
 * Runs the microphone recorder against a test sound server, plays tones into virtual inputs and
 * then reads the track file, the log and the recorder's state to see what was captured. 440 Hz
 * marks the usual input and 660 Hz a second one, so the order of tones in the file tells which
 * source was recorded when. Route changes are made by unloading a device, moving the default or
 * stopping the server; they take effect in their own time, so the tests poll for them with a
 * limit. The last test does without a server.
 */
#include "audio/MicRecorder.h"
#include "settings/Settings.h"
#include "settings/SettingsStore.h"

#include "CaptureTestSupport.h"
#include "PulseTestServer.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vellumo {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class MicRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Where no server can run, the tests are skipped and not failed; a skip in `SetUp` also
        // keeps the test body from running.
        if (!server.isRunning()) GTEST_SKIP() << server.failure();
        // A tone that cannot be made becomes an empty path, which the assertions below catch.
        tone440 = test::makeTone(server.folder() / "440.wav", 440, 1.2).value_or("");
        tone660 = test::makeTone(server.folder() / "660.wav", 660, 1.2).value_or("");
        ASSERT_FALSE(tone440.empty());
        ASSERT_FALSE(tone660.empty());
        // The folder's name matters: the recorder's log records carry it as their session.
        std::filesystem::create_directory(dir / "2026.12.14-0900");
        track = dir / "2026.12.14-0900" / "mic.opus";
    }
    // The recorder is built straight in the caller's variable, so it need not be movable. It reads
    // this test's settings file.
    MicRecorder makeRecorder() { return MicRecorder({}, server.server(), &settings); }
    // Plays a tone into a sink and waits until it has been played.
    void playInto(const std::filesystem::path& tone, const std::string& sink)
    {
        server.play(tone, sink);
        server.waitForPlayers();
        std::this_thread::sleep_for(150ms); // the server's own latency
    }

    // Declared first, so it is built before the server and the settings and outlives them.
    test::RecordedLog log;
    test::PulseTestServer server;
    test::TempDir dir;
    SettingsStore settings{dir / "settings.json"};
    std::filesystem::path tone440, tone660, track;
};

TEST_F(MicRecorderTest, RecordsTheDefaultInputFromAWarmStreamAndMetersIt)
{
    auto recorder = makeRecorder();
    recorder.prewarm();
    // Warm means that a stream on the default source is ready; nothing is recorded before `start`.
    EXPECT_TRUE(recorder.isWarm());
    EXPECT_EQ(recorder.currentSource(), "mic");
    EXPECT_FALSE(recorder.hasRecordedAudio());

    recorder.start(track);
    recorder.start(track); // a second start changes nothing
    // What is played into the sink `micfeed` comes out of the source `mic`.
    server.play(tone440, "micfeed");
    // Polled while the tone plays, because the level falls again after it and the meter is cleared
    // at the stop.
    EXPECT_TRUE(test::eventually([&] { return recorder.levelSnapshot()->level > 0.5; }))
        << "the tone reaches the level meter";
    server.waitForPlayers();
    // Lets the end of the tone come through the server before the recording stops.
    std::this_thread::sleep_for(200ms);
    recorder.stop();
    recorder.stop();

    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(recorder.isWarm()) << "stop pauses the stream; it stays for the next recording";
    EXPECT_TRUE(recorder.hasRecordedAudio());
    EXPECT_EQ(recorder.writeFailureSummary(), std::nullopt);
    ASSERT_TRUE(recorder.firstBufferAt() && recorder.lastBufferAt());
    EXPECT_LE(*recorder.firstBufferAt(), *recorder.lastBufferAt());
    EXPECT_EQ(recorder.levelSnapshot()->barIndex, 0u) << "the meter is reset at stop";

    const auto audio = test::readMonoTrack(track);
    EXPECT_EQ(audio.channels, 1);
    EXPECT_EQ(test::tonesInOrder(audio), (std::vector<int>{440}));

    const auto starts = log.messagesStartingWith("mic: ");
    // Two starts but a single line: the second one returned without setting anything up.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0], "mic: device=system default input=48000 Hz, 1 ch, float32 tap=48000 Hz, 1 ch, float32");
    for (const auto& record : log.records()) {
        // With a position of 0, `rfind` looks only at the start of the text, which makes this a
        // prefix test.
        if (record.message.rfind("mic: ", 0) == 0) {
            EXPECT_EQ(record.session, "2026.12.14-0900");
        }
    }
}

TEST_F(MicRecorderTest, TheStoredMicrophoneIsUsedAndAMissingOneFallsBackToTheDefault)
{
    server.addVirtualMicrophone("headset");
    auto recorder = makeRecorder();

    // Set after the recorder was made: the setting is read at the start, so no new recorder is
    // needed.
    Settings::setMicrophoneDeviceUID("headset", settings);
    recorder.start(track);
    EXPECT_EQ(recorder.currentSource(), "headset");
    recorder.stop();

    // A changed setting makes the next start build anew.
    Settings::setMicrophoneDeviceUID("usb-gone", settings);
    // No source has this name. The recording still starts, on the default input, and the log names
    // the microphone that was not found.
    recorder.start(track);
    EXPECT_EQ(recorder.currentSource(), "mic");
    recorder.stop();

    const auto starts = log.messagesStartingWith("mic: ");
    ASSERT_EQ(starts.size(), 2u);
    // The text between the quotes is left open; only the parts around it are compared.
    EXPECT_THAT(starts[0], StartsWith("mic: device=\""));
    EXPECT_THAT(starts[0], HasSubstr("\" (chosen) input="));
    EXPECT_THAT(starts[1], StartsWith("mic: device=system default (chosen microphone usb-gone is not connected) input="));

    // A track file that cannot be made fails the start and drops the stream it would have used.
    try {
        recorder.start(dir / "no-such-folder" / "mic.opus");
        FAIL() << "started without a track file";
    } catch (const MicRecorder::RecorderError& error) {
        EXPECT_EQ(error.kind(), MicRecorder::RecorderError::Kind::fileCreationFailed);
        EXPECT_THAT(error.what(), StartsWith("mic file creation failed: "));
    }
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(recorder.isWarm());
}

// The track keeps time across a restart: it is as long as the time from its first buffer to
// the stop, give or take the server's latency, because the outage is filled with silence.
void expectTrackKeepsTime(const test::TrackAudio& audio, double recordedSeconds)
{
    // An outage left unfilled would shorten the track by its own length, so one of more than 0.4 s
    // fails here.
    EXPECT_NEAR(audio.seconds(), recordedSeconds, 0.4);
}

TEST_F(MicRecorderTest, UnloadingTheChosenMicrophoneSwitchesToTheDefaultInput)
{
    const auto module = server.addVirtualMicrophone("headset");
    Settings::setMicrophoneDeviceUID("headset", settings);
    auto recorder = makeRecorder();
    recorder.start(track);
    playInto(tone660, "headset-feed");

    server.unloadModule(module);
    // The second tone must wait for the new source; played during the outage, it would be missing
    // from the track.
    ASSERT_TRUE(test::eventually([&] { return recorder.currentSource() == "mic"; }));
    playInto(tone440, "micfeed");
    recorder.stop();

    const auto restarts = log.messagesStartingWith("mic route changed mid-recording, restarted · ");
    ASSERT_EQ(restarts.size(), 1u);
    EXPECT_THAT(restarts[0], HasSubstr("device=system default (chosen microphone headset is not connected)"));
    const auto failedAttempts = log.messagesStartingWith("mic restart after");
    if (server.kind() == test::PulseTestServer::Kind::pipeWire) {
        // PipeWire's pulse server may refuse the new stream for a moment while its graph lets the
        // unloaded device go ("Input/Output error"); the next attempt must take it.
        for (const auto& failed : failedAttempts) EXPECT_THAT(failed, HasSubstr("(attempt 1 of 5)"));
    } else {
        // Any other kind of server must take the new stream at the first attempt.
        EXPECT_TRUE(failedAttempts.empty());
    }

    const auto audio = test::readMonoTrack(track);
    // A window of neither tone nor quiet would appear as 0 in this list, so it also shows that the
    // switch left no noise between the tones.
    EXPECT_EQ(test::tonesInOrder(audio), (std::vector<int>{660, 440}));
    // The arrival times span the outage as well, so the track matches them only if the silence was
    // filled in.
    const double recorded =
        std::chrono::duration<double>(*recorder.lastBufferAt() - *recorder.firstBufferAt()).count();
    expectTrackKeepsTime(audio, recorded);
}

TEST_F(MicRecorderTest, FollowsANewDefaultInputWithTheGapFilled)
{
    server.addVirtualMicrophone("second");
    auto recorder = makeRecorder();
    recorder.start(track);
    playInto(tone440, "micfeed");

    // The old microphone is still there and its stream still works; the recorder has to notice the
    // new default by itself.
    server.pactl({"set-default-source", "second"});
    ASSERT_TRUE(test::eventually([&] { return recorder.currentSource() == "second"; }));
    playInto(tone660, "second-feed");
    recorder.stop();

    EXPECT_EQ(log.messagesStartingWith("mic route changed mid-recording, restarted · device=system default").size(),
              1u);
    const auto audio = test::readMonoTrack(track);
    EXPECT_EQ(test::tonesInOrder(audio), (std::vector<int>{440, 660}));
    const double recorded =
        std::chrono::duration<double>(*recorder.lastBufferAt() - *recorder.firstBufferAt()).count();
    expectTrackKeepsTime(audio, recorded);
}

TEST_F(MicRecorderTest, WithTheServerGoneItTriesFiveTimesAndKeepsWhatItRecorded)
{
    auto recorder = makeRecorder();
    recorder.start(track);
    playInto(tone440, "micfeed");
    server.stop();

    // Each failed attempt is logged twice, once as safe and once as sensitive, so the fifth is
    // over when two such records exist. The longer limit leaves room for all five attempts.
    ASSERT_TRUE(test::eventually(
        [&] { return log.messagesStartingWith("mic restart after a route change failed (attempt 5 of 5): ").size() == 2; },
        15s));
    std::this_thread::sleep_for(1500ms); // long enough for a sixth attempt, which must not come
    std::vector<std::string> failures;
    for (const auto& record : log.records()) {
        if (record.message.rfind("mic restart after", 0) != 0) continue;
        EXPECT_EQ(record.severity, PipelineSeverity::error);
        // Keeps the text up to and with the closing bracket, since `find` gives the bracket's
        // place and 1 is added. What follows is not compared. A message without `): ` would become
        // empty, as npos + 1 is 0, and fail the comparison.
        failures.push_back(record.message.substr(0, record.message.find("): ") + 1) + " "
                           + (record.privacy == PipelinePrivacy::safe ? "safe" : "sensitive"));
    }
    std::vector<std::string> expected;
    // The order counts too: attempts run from 1 to 5, the safe record before the sensitive one.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const auto text = "mic restart after a route change failed (attempt " + std::to_string(attempt) + " of 5)";
        expected.push_back(text + " safe");
        expected.push_back(text + " sensitive");
    }
    EXPECT_EQ(failures, expected);

    EXPECT_TRUE(recorder.isRecording()) << "giving up leaves the recording running";
    // The stop has to work with no server left to talk to.
    recorder.stop();
    EXPECT_TRUE(recorder.hasRecordedAudio());
    // What was recorded before the server went is kept. Whether the stream hands over without a
    // dropout is the route tests' matter; here a stall of the tone's player on a busy machine
    // (a window of neither tone nor quiet inside the tone) must not count.
    auto tones = test::tonesInOrder(test::readMonoTrack(track));
    std::erase(tones, 0);
    // Taking out a 0 can leave equal neighbours: 440, 0, 440 becomes 440, 440, which is merged
    // into one.
    tones.erase(std::unique(tones.begin(), tones.end()), tones.end());
    EXPECT_EQ(tones, (std::vector<int>{440}));
}

TEST(MicRecorderNoServer, StartThrowsAndLeavesNothingBehind)
{
    test::TempDir dir;
    SettingsStore settings(dir / "settings.json");
    // The address names a socket that does not exist in the fresh folder, so connecting fails
    // whatever server the machine runs.
    MicRecorder recorder({}, "unix:" + (dir / "none").string(), &settings);
    // Warming up fails without an exception; the error is reported by `start`.
    recorder.prewarm();
    EXPECT_FALSE(recorder.isWarm());
    try {
        recorder.start(dir / "mic.opus");
        FAIL() << "started without a server";
    } catch (const MicRecorder::RecorderError& error) {
        EXPECT_EQ(error.kind(), MicRecorder::RecorderError::Kind::engineStartFailed);
        EXPECT_THAT(error.what(), StartsWith("mic engine start failed: "));
    }
    EXPECT_FALSE(recorder.isRecording());
    // The failed start leaves no half-made stream behind for a later one to pick up.
    EXPECT_FALSE(recorder.isWarm());
    EXPECT_EQ(recorder.levelSink(), nullptr);
    recorder.setLevelSink(recorder.levelRoute());
    EXPECT_EQ(recorder.levelSink(), nullptr) << "a sink given to the microphone is dropped";
}

} // namespace
} // namespace vellumo
