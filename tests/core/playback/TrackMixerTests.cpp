#include "playback/TrackMixer.h"

#include "PlaybackTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vellumo {
namespace {

// Renders the whole mix (in odd-sized pieces, as a sound server asks) and returns it as mono.
std::vector<float> renderAll(TrackMixer& mixer, std::size_t piece = 1931)
{
    const auto channels = static_cast<std::size_t>(mixer.format().channelCount);
    std::vector<float> out, buffer(piece * channels);
    for (;;) {
        const std::size_t got = mixer.render(buffer.data(), piece);
        for (std::size_t i = 0; i < got; ++i) {
            float sum = 0;
            for (std::size_t c = 0; c < channels; ++c) sum += buffer[i * channels + c];
            out.push_back(sum / static_cast<float>(channels));
        }
        if (got < piece) break;
    }
    EXPECT_EQ(mixer.render(buffer.data(), piece), 0u) << "an ended mix stays ended";
    return out;
}

// The sample indices where a burst begins (loud after at least 0.1 s of quiet).
std::vector<std::size_t> onsets(const std::vector<float>& mono, double rate)
{
    std::vector<std::size_t> found;
    const auto quiet = static_cast<std::size_t>(0.1 * rate);
    std::size_t lastLoud = 0;
    bool any = false;
    for (std::size_t i = 0; i < mono.size(); ++i) {
        if (std::fabs(mono[i]) < 0.05f) continue;
        if (!any || i - lastLoud > quiet) found.push_back(i);
        lastLoud = i;
        any = true;
    }
    return found;
}

struct MixCase {
    const char* name;
    double micStart;    // seconds into the microphone file
    double systemStart; // seconds into the system file
    double systemDelay; // seconds after the common start
    int systemRate;
    std::vector<double> expected; // burst onsets in the mix, seconds
    double length;                // the mix's length, seconds
};

class TrackMixerCases : public ::testing::TestWithParam<MixCase> {};

TEST_P(TrackMixerCases, LaysEachTrackOnTheCommonTimeLine)
{
    const auto& c = GetParam();
    test::TempDir dir;
    // Microphone: 2 s, bursts at 0.5 and 1.5. System: 2 s, bursts at 0.2 and 1.2.
    ASSERT_TRUE(test::writeBurstTrack(dir.path() / "mic.wav", 2.0, {{0.5, 440}, {1.5, 440}}, 1, false));
    ASSERT_TRUE(test::writeBurstTrack(dir.path() / "system.wav", 2.0, {{0.2, 660}, {1.2, 660}}, 2, false, c.systemRate));
    const double rate = 48000;
    TrackMixer mixer({{MeetingTrack::microphone, dir.path() / "mic.wav", std::llround(c.micStart * rate),
                       std::llround((2.0 - c.micStart) * rate), 0},
                      {MeetingTrack::system, dir.path() / "system.wav", std::llround(c.systemStart * c.systemRate),
                       std::llround((2.0 - c.systemStart) * c.systemRate), c.systemDelay}},
                     {rate, 2});
    ASSERT_EQ(mixer.playing().size(), 2u);
    const auto mix = renderAll(mixer);
    EXPECT_NEAR(static_cast<double>(mix.size()) / rate, c.length, 0.002);
    const auto found = onsets(mix, rate);
    ASSERT_EQ(found.size(), c.expected.size());
    for (std::size_t i = 0; i < found.size(); ++i)
        EXPECT_NEAR(static_cast<double>(found[i]) / rate, c.expected[i], 0.001) << "burst " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, TrackMixerCases,
    ::testing::Values(
        // Both from their first frame, the system track 0.6 s later.
        MixCase{"delayed", 0, 0, 0.6, 48000, {0.5, 0.8, 1.5, 1.8}, 2.6},
        // Both under way: the microphone from 1.0 s, the system from 0.5 s.
        MixCase{"underway", 1.0, 0.5, 0, 48000, {0.5, 0.7}, 1.5},
        // A system track at another rate lands on the same moments after conversion.
        MixCase{"resampled", 0, 0, 0.6, 44100, {0.5, 0.8, 1.5, 1.8}, 2.6}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrackMixer, LeavesOutATrackThatCannotBeOpenedAndPlaysTheOther)
{
    test::TempDir dir;
    ASSERT_TRUE(test::writeBurstTrack(dir.path() / "mic.wav", 1.0, {{0.5, 440}}, 1, false));
    TrackMixer mixer({{MeetingTrack::microphone, dir.path() / "mic.wav", 0, 48000, 0},
                      {MeetingTrack::system, dir.path() / "missing.opus", 0, 48000, 0.5}},
                     {48000, 2});
    EXPECT_EQ(mixer.playing(), std::vector<MeetingTrack>{MeetingTrack::microphone});
    const auto mix = renderAll(mixer);
    EXPECT_EQ(mix.size(), 48000u);
    ASSERT_EQ(onsets(mix, 48000).size(), 1u);
}

TEST(TrackMixer, StopsATrackAtTheEndOfItsFileWhateverTheSegmentAsks)
{
    test::TempDir dir;
    ASSERT_TRUE(test::writeBurstTrack(dir.path() / "mic.wav", 1.0, {}, 1, false));
    TrackMixer mixer({{MeetingTrack::microphone, dir.path() / "mic.wav", 24000, 4294967295LL, 0}}, {48000, 2});
    EXPECT_EQ(renderAll(mixer).size(), 24000u);
}

} // namespace
} // namespace vellumo
