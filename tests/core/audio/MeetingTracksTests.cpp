/*
 * Checks the rules for playing back a meeting's two tracks: where each file lies and when it
 * starts, whether it can be read, which frames to play from a given position and what to say when
 * a track is missing. Start offsets are stored in milliseconds and used in seconds; in a schedule
 * they become either a wait before the track or a shift of the frame where it begins.
 */
#include "audio/MeetingTracks.h"
#include "audio/OpusTrackFile.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>
#include <vector>

namespace vellumo {
namespace {

using MT = MeetingTrack;

TEST(MeetingAudioManifest, TakesOffsetsFromMetaAndFallsBackToZero)
{
    test::TempDir dir;
    struct Case {
        const char* meta; // null: no file
        // The offsets in seconds: 250 ms gives 0.25. A missing key, a number written as text or
        // JSON of another shape gives 0 and no error.
        double mic, system;
    };
    const std::vector<Case> cases{
        {nullptr, 0, 0},
        {R"({"start_offset_ms": {"mic": 250, "system": 0}})", 0.25, 0},
        {R"({"start_offset_ms": {"system": 1500}})", 0, 1.5},
        {R"({"start_offset_ms": {"mic": "250"}})", 0, 0},
        {R"({"start_offset_ms": [250, 0]})", 0, 0},
        {"not json", 0, 0},
        {"[1, 2]", 0, 0},
    };
    for (const auto& c : cases) {
        // Removes the file of the case before, so that a case without one really has none.
        std::filesystem::remove(dir / "meta.json");
        if (c.meta) test::writeText(dir / "meta.json", c.meta);
        const auto tracks = MeetingAudioManifest::tracks(dir.path());
        // Both tracks are listed although neither audio file exists here; whether they can be
        // played is for the probe to tell. The check also guards the two accesses below.
        ASSERT_EQ(tracks.size(), 2u);
        EXPECT_EQ(tracks[0], (MeetingTrackManifest{MT::microphone, dir / "mic.opus", c.mic})) << (c.meta ? c.meta : "none");
        EXPECT_EQ(tracks[1], (MeetingTrackManifest{MT::system, dir / "system.opus", c.system}));
    }
}

TEST(MeetingAudioProbe, ReadableOnlyWhenTheWholeFileDecodes)
{
    test::TempDir dir;
    {
        auto track = OpusTrackFile::create(dir / "mic.opus", OpusTrackFile::Settings::microphone());
        std::vector<float> samples(48000, 0.1f);
        track->append(samples.data(), samples.size());
        track->close();
    }
    EXPECT_TRUE(MeetingAudioProbe::isReadable(dir / "mic.opus"));
    {
        auto empty = OpusTrackFile::create(dir / "empty.opus", OpusTrackFile::Settings::microphone());
        // Closed without any samples: a track that holds no audio counts as unreadable.
        empty->close();
    }
    test::writeText(dir / "text.opus", "no audio here");
    ASSERT_EQ(::mkfifo((dir / "fifo.opus").c_str(), 0644), 0);
    std::filesystem::create_directory(dir / "folder.opus");
    // The link has to be judged by what it points to, not by being a link with a harmless name.
    std::filesystem::create_symlink("/dev/zero", dir / "device.opus");
    // A FIFO would block the open for ever and a device never end: refused at once.
    for (const char* name : {"empty.opus", "missing.opus", "text.opus", "fifo.opus", "folder.opus", "device.opus"})
        EXPECT_FALSE(MeetingAudioProbe::isReadable(dir / name)) << name;
}

TEST(MeetingPlaybackMath, SchedulesBothTracksFromAnyPosition)
{
    // Both tracks are 480000 frames at 48 kHz, or 10 s. The microphone starts 0.25 s late and so
    // ends at 10.25 s.
    const std::vector<MeetingTrackTiming> timings{{MT::microphone, 48000, 480000, 0.25}, {MT::system, 48000, 480000, 0}};
    struct Case {
        double position;
        std::vector<MeetingTrackSchedule> expected;
    };
    // At 5 s the microphone is 4.75 s in: frame 228000, with 252000 left. At 10.1 s the system
    // track is over and the microphone is at 9.85 s, frame 472800, with 7200 left. Negative and
    // NaN positions count as 0, and past both ends nothing is scheduled.
    const std::vector<Case> cases{
        {0, {{MT::microphone, 0, 480000, 0.25}, {MT::system, 0, 480000, 0}}},
        {-4, {{MT::microphone, 0, 480000, 0.25}, {MT::system, 0, 480000, 0}}},
        {std::nan(""), {{MT::microphone, 0, 480000, 0.25}, {MT::system, 0, 480000, 0}}},
        {5, {{MT::microphone, 228000, 252000, 0}, {MT::system, 240000, 240000, 0}}},
        {10.1, {{MT::microphone, 472800, 7200, 0}}},
        {20, {}},
    };
    for (const auto& c : cases) {
        const auto got = MeetingPlaybackMath::schedules(timings, c.position);
        ASSERT_EQ(got.size(), c.expected.size()) << c.position;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].track, c.expected[i].track) << c.position;
            EXPECT_EQ(got[i].startFrame, c.expected[i].startFrame) << c.position;
            EXPECT_EQ(got[i].frameCount, c.expected[i].frameCount) << c.position;
            EXPECT_NEAR(got[i].delaySeconds, c.expected[i].delaySeconds, 1e-9) << c.position;
        }
    }
    EXPECT_TRUE(MeetingPlaybackMath::schedules({}, 3).empty());
    // A track with a rate of 0 has no length in seconds and is left out.
    EXPECT_TRUE(MeetingPlaybackMath::schedules({{MT::system, 0, 100, 0}}, 0).empty());

    EXPECT_EQ(MeetingPlaybackMath::clampedPosition(-1, 10), 0);
    EXPECT_EQ(MeetingPlaybackMath::clampedPosition(12, 10), 10);
    // A negative duration counts as 0, which keeps the upper limit from falling below the lower
    // one.
    EXPECT_EQ(MeetingPlaybackMath::clampedPosition(3, -5), 0);
    // The target is position plus step, held inside the recording: 8 + 5 = 13 becomes 10, and 3 -
    // 5 = -2 becomes 0.
    EXPECT_EQ(MeetingPlaybackMath::seekTarget(8, 5, 10), 10);
    EXPECT_EQ(MeetingPlaybackMath::seekTarget(3, -5, 10), 0);
}

TEST(MeetingAudioAvailability, NamesTheTrackThatCanStillBePlayed)
{
    using Kind = MeetingAudioAvailability::Kind;
    EXPECT_EQ(MeetingAudioAvailability::from({MT::microphone, MT::system}).kind, Kind::ready);
    EXPECT_EQ(MeetingAudioAvailability::from({}).kind, Kind::unavailable);
    const auto onlyMic = MeetingAudioAvailability::from({MT::microphone});
    // The value carries the track that is missing, not the one at hand.
    EXPECT_EQ(onlyMic, (MeetingAudioAvailability{Kind::oneMissing, MT::system}));
    EXPECT_EQ(onlyMic.message(), MeetingAudioAvailability::missingTrackMessage(MT::system));
    EXPECT_NE(onlyMic.message(), MeetingAudioAvailability::from({MT::system}).message());
    EXPECT_EQ(MeetingAudioAvailability{}.message(), std::nullopt);
    EXPECT_TRUE(MeetingAudioAvailability::from({}).message());
}

TEST(MeetingTracks, KeyedJsonForm)
{
    EXPECT_EQ(MeetingTracks::decode(MeetingTracks::encode(MT::system)), MT::system);
    // The form is an object whose single key names the track, with an empty object as its value.
    EXPECT_EQ(MeetingTracks::decode(R"({"microphone": {}})"), MT::microphone);
    try {
        MeetingTracks::decode(R"({"microphone": {}, "system": {}})");
        FAIL();
    } catch (const std::invalid_argument& error) {
        // The text is compared in full, so any rewording has to be made here as well.
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
    // No key is as wrong as two.
    EXPECT_THROW(MeetingTracks::decode("{}"), std::invalid_argument);
}

} // namespace
} // namespace vellumo
