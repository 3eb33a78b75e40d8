#include "meeting/MeetingPlayer.h"

#include "MeetingTestDoubles.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vellumo {
namespace {

using namespace std::chrono_literals;

// A player over a session folder with a 4 s microphone track and a 3 s system track that
// starts 1.5 s in: the meeting lasts 4.5 s.
class MeetingPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::writeSilentTrack(dir.path() / "mic.opus", 4.0, true);
        test::writeSilentTrack(dir.path() / "system.opus", 3.0, false);
        test::writeText(dir.path() / "meta.json", R"({"start_offset_ms":{"mic":0,"system":1500}})");
    }
    void loadNow(const std::filesystem::path& folder)
    {
        player.load(folder);
        background.runAll();
        mainThread.runAll();
    }

    test::TempDir dir;
    test::ScriptedMainThread mainThread;
    test::ManualTimers timers;
    test::HeldBackground background;
    test::RecordingOutput output;
    ManualClock clock;
    MeetingPlayer player{{output, mainThread, timers, background.runner(), clock}};
};

TEST_F(MeetingPlayerTest, LoadsBothTracksOnTheMeetingsTimeLine)
{
    loadNow(dir.path());
    EXPECT_EQ(player.availability().kind, MeetingAudioAvailability::Kind::ready);
    EXPECT_NEAR(player.duration(), 4.5, 0.01);
    ASSERT_EQ(player.timings().size(), 2u);
    EXPECT_EQ(player.timings()[0].track, MeetingTrack::microphone);
    EXPECT_EQ(player.timings()[1].startOffsetSeconds, 1.5);
}

struct AvailabilityCase {
    const char* name;
    bool micPresent;
    const char* systemContents; // null: missing; "": write a real track; else these bytes
    MeetingAudioAvailability expected;
    double duration;
};

class MeetingPlayerAvailability : public MeetingPlayerTest, public ::testing::WithParamInterface<AvailabilityCase> {};

TEST_P(MeetingPlayerAvailability, PlaysWhatIsLeftAndSaysWhatIsMissing)
{
    const auto& c = GetParam();
    test::TempDir folder;
    if (c.micPresent) test::writeSilentTrack(folder.path() / "mic.opus", 4.0, true);
    if (c.systemContents != nullptr) {
        if (std::string(c.systemContents).empty()) test::writeSilentTrack(folder.path() / "system.opus", 3.0, false);
        else test::writeText(folder.path() / "system.opus", c.systemContents);
    }
    test::writeText(folder.path() / "meta.json", R"({"start_offset_ms":{"mic":0,"system":1500}})");
    loadNow(folder.path());
    EXPECT_EQ(player.availability(), c.expected);
    EXPECT_NEAR(player.duration(), c.duration, 0.01);
    EXPECT_EQ(player.availability().message().has_value(), c.expected.kind != MeetingAudioAvailability::Kind::ready);

    // The one track left still plays at its own offset on the meeting's time line.
    player.startPlayback(0);
    if (c.duration == 0) {
        EXPECT_TRUE(output.starts.empty());
        EXPECT_FALSE(player.isPlaying());
        return;
    }
    ASSERT_EQ(output.starts.size(), 1u);
    ASSERT_EQ(output.starts[0].size(), 1u);
    EXPECT_EQ(output.starts[0][0].delaySeconds, c.micPresent ? 0.0 : 1.5);
}

INSTANTIATE_TEST_SUITE_P(
    Tracks, MeetingPlayerAvailability,
    ::testing::Values(
        AvailabilityCase{"systemMissing", true, nullptr, {MeetingAudioAvailability::Kind::oneMissing, MeetingTrack::system}, 4.0},
        AvailabilityCase{"systemDamaged", true, "OggS not really", {MeetingAudioAvailability::Kind::oneMissing, MeetingTrack::system}, 4.0},
        AvailabilityCase{"microphoneMissing", false, "", {MeetingAudioAvailability::Kind::oneMissing, MeetingTrack::microphone}, 4.5},
        AvailabilityCase{"bothMissing", false, nullptr, {MeetingAudioAvailability::Kind::unavailable, std::nullopt}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeetingPlayerTest, AnOvertakenLoadNeverShowsItsTracks)
{
    test::TempDir other; // no tracks at all
    player.load(dir.path());
    player.load(other.path());
    EXPECT_EQ(player.availability().kind, MeetingAudioAvailability::Kind::unloaded);
    background.runAll();
    mainThread.runAll();
    EXPECT_EQ(player.availability().kind, MeetingAudioAvailability::Kind::unavailable);
    EXPECT_EQ(player.duration(), 0);

    // An unload also overtakes a load in flight.
    player.load(dir.path());
    player.unload();
    background.runAll();
    mainThread.runAll();
    EXPECT_TRUE(player.timings().empty());
}

struct ScheduleCase {
    double from;
    std::int64_t micStart;
    double systemDelay;
    std::int64_t systemStart;
};

class MeetingPlayerSchedules : public MeetingPlayerTest, public ::testing::WithParamInterface<ScheduleCase> {};

TEST_P(MeetingPlayerSchedules, StartsEachTrackAtItsOwnFrameAndDelay)
{
    const auto& c = GetParam();
    loadNow(dir.path());
    player.startPlayback(c.from);
    ASSERT_EQ(output.starts.size(), 1u);
    const auto& segments = output.starts[0];
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0].track, MeetingTrack::microphone);
    EXPECT_EQ(segments[0].startFrame, c.micStart);
    EXPECT_EQ(segments[0].delaySeconds, 0);
    EXPECT_EQ(segments[1].file, dir.path() / "system.opus");
    EXPECT_EQ(segments[1].startFrame, c.systemStart);
    EXPECT_DOUBLE_EQ(segments[1].delaySeconds, c.systemDelay);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(player.position(), c.from);
}

INSTANTIATE_TEST_SUITE_P(Offsets, MeetingPlayerSchedules,
                         ::testing::Values(ScheduleCase{0, 0, 1.5, 0}, ScheduleCase{1.0, 48000, 0.5, 0},
                                           ScheduleCase{2.0, 96000, 0, 24000}));

TEST_F(MeetingPlayerTest, PlayingAtTheEndStartsNothingAndPositionsAreClamped)
{
    loadNow(dir.path());
    player.startPlayback(99);
    EXPECT_TRUE(output.starts.empty());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_NEAR(player.position(), 4.5, 0.01);
    player.seek(-3);
    EXPECT_EQ(player.position(), 0);

    player.unload();
    player.seek(2);
    EXPECT_EQ(player.position(), 0) << "with nothing loaded every position is 0";
}

TEST_F(MeetingPlayerTest, PositionFollowsTheOutputElseTheFallbackClock)
{
    loadNow(dir.path());
    player.startPlayback(1.0);
    // No timing from the output yet: the continuous clock since the start.
    clock.advance(200ms);
    timers.advance(50ms);
    EXPECT_NEAR(player.position(), 1.2, 1e-9);
    // Once the output tells what was heard, that wins.
    output.heard = 0.1;
    timers.advance(50ms);
    EXPECT_NEAR(player.position(), 1.1, 1e-9);
    output.heard = 9;
    timers.advance(50ms);
    EXPECT_NEAR(player.position(), 4.5, 0.01) << "never past the end";
}

TEST_F(MeetingPlayerTest, PauseHoldsThePositionAndStopsTheTicker)
{
    loadNow(dir.path());
    player.startPlayback(0);
    output.heard = 0.8;
    player.pause();
    EXPECT_TRUE(output.paused);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_NEAR(player.position(), 0.8, 1e-9);
    output.heard = 2;
    timers.advance(1s);
    EXPECT_NEAR(player.position(), 0.8, 1e-9);

    // Seeking while paused moves only the position; play starts there.
    player.seek(3);
    EXPECT_EQ(output.starts.size(), 1u);
    player.startPlayback(player.position());
    ASSERT_EQ(output.starts.size(), 2u);
    EXPECT_EQ(output.starts[1][0].startFrame, 3 * 48000);
}

TEST_F(MeetingPlayerTest, OnlyTheCurrentPlaybacksEndEndsIt)
{
    loadNow(dir.path());
    player.startPlayback(0);
    player.seek(2); // restarts: the first playback's end is old news
    ASSERT_EQ(output.finishers.size(), 2u);
    output.finishers[0]();
    mainThread.runAll();
    EXPECT_TRUE(player.isPlaying());
    output.finishers[1]();
    mainThread.runAll();
    EXPECT_FALSE(player.isPlaying());
    EXPECT_NEAR(player.position(), 4.5, 0.01);
    EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(MeetingPlayerTest, KeyboardSeeksMoveAtOnceAndRestartOnceAfterTheKeysRest)
{
    loadNow(dir.path());
    player.startPlayback(0);
    output.heard = 0;
    player.keyboardSeek(1);
    timers.advance(50ms);
    player.keyboardSeek(2);
    EXPECT_EQ(player.position(), 2);
    timers.advance(100ms); // the ticker does not move a position waiting for its restart
    EXPECT_EQ(player.position(), 2);
    EXPECT_EQ(output.starts.size(), 1u);
    timers.advance(20ms);
    ASSERT_EQ(output.starts.size(), 2u);
    EXPECT_EQ(output.starts[1][0].startFrame, 2 * 48000);
}

TEST_F(MeetingPlayerTest, NothingPlaysWhilePlaybackIsNotAllowedButSeeksStillMove)
{
    loadNow(dir.path());
    player.setPlaybackAllowed(false);
    player.startPlayback(0);
    player.playFrom(1);
    EXPECT_EQ(player.position(), 1);
    player.keyboardSeek(2);
    timers.advance(1s);
    EXPECT_TRUE(output.starts.empty());
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.position(), 2);
}

TEST_F(MeetingPlayerTest, AnOutputThatCannotStartLeavesThePlayerStopped)
{
    loadNow(dir.path());
    output.refuses = true;
    player.playFrom(1);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.position(), 1);
    EXPECT_EQ(timers.pending(), 0u);
}

TEST_F(MeetingPlayerTest, UnloadWhilePlayingStopsEverythingAndKeepsTheAvailability)
{
    loadNow(dir.path());
    player.startPlayback(1);
    const int stopsBefore = output.stops;
    player.unload();
    EXPECT_GT(output.stops, stopsBefore);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.position(), 0);
    EXPECT_EQ(player.duration(), 0);
    EXPECT_EQ(player.availability().kind, MeetingAudioAvailability::Kind::ready);
    output.finishers[0]();
    mainThread.runAll();
    EXPECT_EQ(player.position(), 0);
}

} // namespace
} // namespace vellumo
