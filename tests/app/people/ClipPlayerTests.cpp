#include "people/ClipPlayer.h"

#include "QueueMainThread.h"

#include "playback/MeetingAudioOutput.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vellumo {
namespace {

// Remembers what it was asked to play; the test says how much was heard and when it ends.
class ScriptedOutput : public MeetingAudioOutput {
public:
    bool start(const std::vector<TrackSegment>& played, std::function<void()> onFinished) override
    {
        segments = played;
        finished = std::move(onFinished);
        heard = 0;
        ++starts;
        return accepts;
    }
    void pause() override {}
    void stop() override { ++stops; }
    std::optional<double> elapsed() const override { return heard; }

    std::vector<TrackSegment> segments;
    std::function<void()> finished;
    double heard = 0;
    bool accepts = true;
    int starts = 0;
    int stops = 0;
};

VoiceClip clip(std::string id, std::int64_t startMs, std::int64_t endMs)
{
    VoiceClip out;
    out.id = std::move(id);
    out.sessionFolder = "2025.03.12-1400";
    out.audioFile = "system.opus";
    out.startMs = startMs;
    out.endMs = endMs;
    return out;
}

class ClipPlayerTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedOutput> output = std::make_shared<ScriptedOutput>();
    test::QueueMainThread main;
    std::optional<ClipPlayer::FileInfo> file = ClipPlayer::FileInfo{16000, 16000 * 60};
    std::filesystem::path probed;
    ClipPlayer player{output, main, [this](const std::filesystem::path& path) {
                          probed = path;
                          return file;
                      }};
};

TEST_F(ClipPlayerTest, PlaysTheStretchFromTheChosenPointAndCountsProgressOverTheWholeClip)
{
    player.play(clip("m#1", 1000, 3000), "/archive/Sessions", 0.5);
    EXPECT_EQ(probed, std::filesystem::path("/archive/Sessions/2025.03.12-1400/system.opus"));
    ASSERT_EQ(output->segments.size(), 1u);
    EXPECT_EQ(output->segments[0].startFrame, 32000);
    EXPECT_EQ(output->segments[0].frameCount, 16000);
    EXPECT_EQ(output->segments[0].track, MeetingTrack::system);
    EXPECT_DOUBLE_EQ(player.durationSeconds(), 1.0);
    EXPECT_EQ(player.playing()(), "m#1");
    EXPECT_DOUBLE_EQ(player.progress()(), 0.5);

    output->heard = 0.5;
    player.tick();
    EXPECT_DOUBLE_EQ(player.progress()(), 0.75);
    output->heard = 1.3; // the sound server's clock may run past the end
    player.tick();
    EXPECT_DOUBLE_EQ(player.progress()(), 1.0);
    EXPECT_EQ(player.playing()(), "m#1") << "reaching the end stops nothing; the end of the sound does";

    output->finished();
    main.runPending();
    EXPECT_FALSE(player.playing()());
    EXPECT_DOUBLE_EQ(player.progress()(), 0);
}

TEST_F(ClipPlayerTest, TheEndOfAnEarlierClipDoesNotStopTheNextOne)
{
    player.play(clip("a", 0, 2000), "/s", 0);
    auto endOfA = output->finished;
    player.play(clip("b", 4000, 6000), "/s", 0);
    endOfA();
    main.runPending();
    EXPECT_EQ(player.playing()(), "b");
    output->finished();
    main.runPending();
    EXPECT_FALSE(player.playing()());
}

TEST_F(ClipPlayerTest, WhatCannotBePlayedLeavesItUnavailableAndNothingPlaying)
{
    struct Case {
        const char* what;
        VoiceClip clip;
        double from;
        std::optional<ClipPlayer::FileInfo> file;
        bool outputAccepts;
        bool unavailable;
        std::int64_t startFrame, frames; // when it plays
    };
    const ClipPlayer::FileInfo oneMinute{16000, 16000 * 60};
    const Case cases[] = {
        {"start fraction 1", clip("c", 1000, 3000), 1.0, oneMinute, true, true, 0, 0},
        {"beyond 1 counts as 1", clip("c", 1000, 3000), 1.7, oneMinute, true, true, 0, 0},
        {"below 0 counts as 0", clip("c", 1000, 3000), -0.2, oneMinute, true, false, 16000, 32000},
        {"not a number counts as 0", clip("c", 1000, 3000), std::nan(""), oneMinute, true, false, 16000, 32000},
        {"an empty clip", clip("c", 3000, 3000), 0, oneMinute, true, true, 0, 0},
        {"an end before its start", clip("c", 3000, 1000), 0, oneMinute, true, true, 0, 0},
        {"a start past the file", clip("c", 61000, 62000), 0, oneMinute, true, true, 0, 0},
        {"an end past the file plays what is there", clip("c", 59000, 62000), 0, oneMinute, true, false, 16000 * 59, 16000},
        {"a missing file", clip("c", 1000, 3000), 0, std::nullopt, true, true, 0, 0},
        {"no sound output", clip("c", 1000, 3000), 0, oneMinute, false, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        player.play(clip("earlier", 0, 1000), "/s", 0);
        file = c.file;
        output->accepts = c.outputAccepts;
        output->segments.clear();
        player.play(c.clip, "/s", c.from);
        EXPECT_EQ(player.unavailable()(), c.unavailable);
        if (c.unavailable) {
            EXPECT_FALSE(player.playing()()) << "the earlier clip was stopped";
            EXPECT_DOUBLE_EQ(player.progress()(), 0);
            player.stop();
            EXPECT_FALSE(player.unavailable()()) << "a stop clears the notice";
        } else {
            ASSERT_EQ(output->segments.size(), 1u);
            EXPECT_EQ(output->segments[0].startFrame, c.startFrame);
            EXPECT_EQ(output->segments[0].frameCount, c.frames);
            EXPECT_DOUBLE_EQ(player.progress()(), 0);
        }
        file = oneMinute;
        output->accepts = true;
    }
}

TEST_F(ClipPlayerTest, AReleasedPlayerIgnoresTheEndOfItsSound)
{
    std::function<void()> end;
    {
        ClipPlayer shortLived(output, main, [](const std::filesystem::path&) { return ClipPlayer::FileInfo{8000, 80000}; });
        shortLived.play(clip("a", 0, 1000), "/s", 0);
        end = output->finished;
    }
    end();
    main.runPending(); // nothing left to stop, and nothing crashes
    SUCCEED();
}

} // namespace
} // namespace vellumo
