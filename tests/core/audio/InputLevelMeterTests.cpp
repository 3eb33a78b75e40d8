/*
 * Pins down the level display and the bar tape of the input meter, mostly with runs of equal
 * samples whose result can be worked out by hand. Samples enter through the microphone's or the
 * system audio's entry, and a snapshot gives back the level, a slow average, the bars and the time
 * of the newest bar. The display runs from 0 at -54 dBFS to 1 at full scale, and a bar stands for
 * a tenth of a second of audio.
 */
#include "audio/InputLevelMeter.h"
#include "audio/WaveformBars.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vellumo;
using namespace std::chrono_literals;

namespace {

double amplitudeOf(double decibels) { return std::pow(10.0, decibels / 20); }

// Sends `count` equal samples as a single buffer, which matters where a test counts callbacks or
// time stamps. `secondary` picks the system audio's entry in place of the microphone's.
void feed(InputLevelMeter& meter, double value, std::size_t count, double rate = 48000, bool secondary = false)
{
    const std::vector<float> samples(count, static_cast<float>(value));
    if (secondary) {
        meter.receiveSecondary(samples.data(), static_cast<std::int64_t>(count), rate);
    } else {
        meter.process(samples.data(), static_cast<std::int64_t>(count), rate);
    }
}

} // namespace

TEST(WaveformBars, ClampsHeights)
{
    // A height that is not a number has to become 0: it would pass through a plain comparison with
    // the limits and never equal anything.
    EXPECT_EQ(WaveformBars({-0.5f, 0.5f, 1.5f, std::nanf("")}).heights, (std::vector<float>{0, 0.5f, 1, 0}));
}

// Placeholder bars are a fixed function of the text: these values were worked out apart from
// this code, from the FNV-1a hash and the generator's constants.
TEST(WaveformBars, PlaceholdersAreTheSameEverywhere)
{
    const auto bars = WaveformBars::placeholder("mtg_abc", 11);
    const std::vector<float> expected = {0.58918f, 0.29316f, 0.64986f, 0.82452f, 0.23412f, 0.86388f,
                                         0.53424f, 0.36942f, 0.30792f, 0.92374f, 0.45224f};
    ASSERT_EQ(bars.heights.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(bars.heights[i], expected[i], 1e-5) << i;
    }
    const auto empty = WaveformBars::placeholder("", 3);
    EXPECT_NEAR(empty.heights[0], 0.44322f, 1e-5);
    EXPECT_NEAR(WaveformBars::placeholderBars(0, 1).heights[0], 0.81468f, 1e-5);
    // Placeholder heights keep to 0.18 and above, so even the lowest bar can be seen.
    for (float h : WaveformBars::placeholder("another meeting", 200).heights) {
        EXPECT_GE(h, 0.18f);
        EXPECT_LE(h, 1.0f);
    }
    EXPECT_TRUE(WaveformBars::placeholder("x", 0).heights.empty());
    // A negative count gives no bars; turned into a vector size it would become a huge number.
    EXPECT_TRUE(WaveformBars::placeholder("x", -3).heights.empty());
}

TEST(InputLevelDisplay, IsLinearInDecibelsAboveTheFloor)
{
    struct Case {
        double amplitude;
        // The display is (dB + 54) / 54, held between 0 and 1: -27 dB gives 27 / 54 = 0.5, and
        // -13.5 dB gives 40.5 / 54 = 0.75. Zero, negative and NaN amplitudes have no usable
        // logarithm and show as 0.
        double display;
    } cases[] = {
        {amplitudeOf(-54), 0},   {amplitudeOf(-60), 0}, {amplitudeOf(-27), 0.5}, {amplitudeOf(-13.5), 0.75},
        {1.0, 1},                {4.0, 1},              {0, 0},                  {-0.5, 0},
        {std::nan(""), 0},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(InputLevelDisplay::normalized(c.amplitude), c.display, 1e-9) << c.amplitude;
    }
}

// A steady input settles at its own level on the display: -27 dBFS shows half, -54 dBFS nothing.
TEST(InputLevelMeter, ShowsASteadyInputAtItsDecibelLevel)
{
    for (const auto& [decibels, shown] : {std::pair{-27.0, 0.5}, {-54.0, 0.0}, {0.0, 1.0}, {-6.0, 48.0 / 54}}) {
        ManualClock clock;
        // A tape of 30 bars, no callback, and 0.1 s of audio for each bar.
        InputLevelMeter meter(30, {}, 0.1, clock);
        feed(meter, amplitudeOf(decibels), 3 * 48000); // long enough for the slow average too
        const auto snapshot = meter.snapshot();
        EXPECT_NEAR(snapshot.level, shown, 1e-3) << decibels;
        EXPECT_NEAR(snapshot.average, shown, 1e-3) << decibels;
        // Three seconds at ten bars a second make 30 bars, just enough to fill the tape.
        EXPECT_EQ(snapshot.barIndex, 30u);
        EXPECT_NEAR(snapshot.bars.heights.back(), shown, 1e-3) << decibels;
    }
}

TEST(InputLevelMeter, PeakFallsWithItsReleaseTime)
{
    ManualClock clock;
    InputLevelMeter meter(30, {}, 0.1, clock);
    feed(meter, 1.0, 48000);
    // 0.17 s of silence is one release time, so the peak falls to 1/e, about 0.37 or -8.7 dB,
    // which shows as 45.3 / 54 = 0.84.
    feed(meter, 0.0, static_cast<std::size_t>(0.17 * 48000));
    EXPECT_NEAR(meter.snapshot().level, InputLevelDisplay::normalized(std::exp(-1.0)), 1e-3);
}

TEST(InputLevelMeter, OutOfRangeSamplesStayInRange)
{
    ManualClock clock;
    InputLevelMeter meter(30, {}, 0.1, clock);
    // Samples that are not finite must count as silence: a single NaN let into a running average
    // would stay there for good.
    feed(meter, std::nan(""), 4800);
    feed(meter, std::numeric_limits<double>::infinity(), 4800);
    EXPECT_EQ(meter.snapshot().level, 0);
    feed(meter, -7.0, 48000); // full scale and beyond counts as 1
    const auto snapshot = meter.snapshot();
    EXPECT_NEAR(snapshot.level, 1.0, 1e-9);
    for (float h : snapshot.bars.heights) {
        EXPECT_GE(h, 0.0f);
        EXPECT_LE(h, 1.0f);
    }
}

// Bars are counted in sample time: one per 4,800 samples at 48 kHz however the buffers fall,
// each stamped with the moment its last sample was heard.
TEST(InputLevelMeter, CommitsABarEveryTenthOfASecondOfAudio)
{
    ManualClock clock;
    InputLevelMeter meter(30, {}, 0.1, clock);
    std::size_t sent = 0;
    // Sizes on both sides of a bar's 4800 samples: a buffer of 7000 completes one or two bars, one
    // of 4799 completes one or none, depending on what was left over.
    const std::size_t sizes[] = {1000, 333, 7000, 1, 4799};
    for (std::size_t i = 0; sent < 48000; ++i) {
        // The last buffer is cut so that exactly 48000 samples are sent, ten whole bars.
        const std::size_t n = std::min(sizes[i % std::size(sizes)], 48000 - sent);
        feed(meter, 0.3, n);
        sent += n;
    }
    EXPECT_EQ(meter.snapshot().barIndex, 10u);

    ManualClock stamp;
    InputLevelMeter timed(30, {}, 0.1, stamp);
    stamp.advance(10s);
    feed(timed, 0.3, 7200); // one bar, 2,400 samples (50 ms) before the buffer's end
    auto snapshot = timed.snapshot();
    EXPECT_EQ(snapshot.barIndex, 1u);
    // The clock's time at the call is taken as the end of the buffer, so the bar is stamped 9.95
    // s.
    EXPECT_EQ(snapshot.committedAtUptimeNanos, 10'000'000'000u - 50'000'000u);
    stamp.advance(1s);
    // The 2400 samples left over count too: with these 9600 they make 12000, which is two bars and
    // 2400 left again.
    feed(timed, 0.3, 9600); // spans two bars: the second ends 2,400 samples before the end
    snapshot = timed.snapshot();
    EXPECT_EQ(snapshot.barIndex, 3u);
    EXPECT_EQ(snapshot.committedAtUptimeNanos, 11'000'000'000u - 50'000'000u);
}

TEST(InputLevelMeter, TheTapeShowsTheNewestBarsOldestFirst)
{
    ManualClock clock;
    InputLevelMeter meter(30, {}, 0.1, clock);
    std::vector<float> newest;
    for (int bar = 1; bar <= 31; ++bar) {
        // The bars run from -49 to -19 dBFS, all above the floor, so no two look alike and a wrong
        // order would show.
        feed(meter, amplitudeOf(-50.0 + bar), 4800); // each bar a little louder
        const auto snapshot = meter.snapshot();
        newest.push_back(snapshot.bars.heights.back());
        ASSERT_EQ(snapshot.bars.heights.size(), 30u);
        // With ten bars in, the 20 unused places stand at the front as zeros and the real bars
        // fill the end.
        if (bar == 10) {
            for (int j = 0; j < 20; ++j) {
                EXPECT_EQ(snapshot.bars.heights[static_cast<std::size_t>(j)], 0.0f);
            }
            EXPECT_EQ(std::vector<float>(snapshot.bars.heights.begin() + 20, snapshot.bars.heights.end()), newest);
        }
        // The 31st bar pushes the first one off the tape.
        if (bar == 31) {
            EXPECT_EQ(snapshot.bars.heights, std::vector<float>(newest.begin() + 1, newest.end()));
        }
    }
    for (std::size_t i = 1; i < newest.size(); ++i) {
        EXPECT_GT(newest[i], newest[i - 1]);
    }
}

// The one tape shows the louder side: loud system audio over a silent microphone.
TEST(InputLevelMeter, FollowsTheSystemSideWhenTheMicrophoneIsSilent)
{
    ManualClock clock;
    InputLevelMeter meter(30, {}, 0.1, clock);
    for (int i = 0; i < 10; ++i) {
        // The system side is fed first because only the microphone's buffers publish; its level
        // must be waiting when the next one is handled.
        feed(meter, 0.5, 4800, 48000, true);
        feed(meter, 0.0, 4800);
    }
    const auto snapshot = meter.snapshot();
    EXPECT_NEAR(snapshot.level, InputLevelDisplay::normalized(0.5), 1e-3);
    EXPECT_NEAR(snapshot.bars.heights.back(), InputLevelDisplay::normalized(0.5), 1e-2);

    // The system side alone publishes nothing.
    InputLevelMeter quiet(30, {}, 0.1, clock);
    feed(quiet, 0.5, 48000, 48000, true);
    EXPECT_EQ(quiet.snapshot(), InputLevelSnapshot::silent(30, 0, 0, 0.1));
}

TEST(InputLevelMeter, ResetEmptiesTheTapeAtOnce)
{
    ManualClock clock;
    clock.advance(5s);
    int handed = 0;
    InputLevelMeter meter(30, [&](const InputLevelSnapshot&) { ++handed; }, 0.1, clock);
    feed(meter, 0.5, 48000);
    feed(meter, 0.5, 4800, 48000, true);
    meter.reset();
    const auto cleared = meter.snapshot();
    EXPECT_EQ(cleared.barIndex, 0u);
    // The clock stands at 5 s, so a stamp of 0 shows that the time was cleared and not set to the
    // moment of the reset.
    EXPECT_EQ(cleared.committedAtUptimeNanos, 0u);
    EXPECT_EQ(cleared, InputLevelSnapshot::silent(30, 0, 0, 0.1));
    feed(meter, 0.0, 4800);
    const auto next = meter.snapshot();
    EXPECT_EQ(next.barIndex, 1u);
    EXPECT_EQ(next.level, 0.0); // neither side remembers the loud input before the reset
    // One call for the first buffer, though it holds ten bars, and one for the last. The system
    // audio and the reset make no call.
    EXPECT_EQ(handed, 2);
}

TEST(InputLevelMeter, UnusableSampleRatesChangeNothing)
{
    ManualClock clock;
    InputLevelMeter meter(30, {}, 0.1, clock);
    feed(meter, 0.5, 4800);
    const auto before = meter.snapshot();
    // A bar is 0.1 s times the rate, and none of these gives a usable number of samples, so the
    // whole buffer is ignored by both entries.
    for (double rate : {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        feed(meter, 1.0, 48000, rate);
        feed(meter, 1.0, 48000, rate, true);
    }
    EXPECT_EQ(meter.snapshot(), before);
}

TEST(InputLevelSnapshot, SilentTapeKeepsTime)
{
    const std::uint64_t start = 1'000'000'000;
    const auto snapshot = InputLevelSnapshot::silent(30, start, start + 350'000'000, 0.1);
    // 350 ms hold three whole bars; the stamp is the end of the third, 300 ms after the start, not
    // the present moment.
    EXPECT_EQ(snapshot.barIndex, 3u);
    EXPECT_EQ(snapshot.committedAtUptimeNanos, start + 300'000'000);
    EXPECT_EQ(snapshot.bars.heights, std::vector<float>(30, 0.0f));
    // A present before the start counts as no time passed. Plain subtraction of the unsigned times
    // would wrap round to a huge bar index.
    const auto future = InputLevelSnapshot::silent(30, start, start - 1, 0.1);
    EXPECT_EQ(future.barIndex, 0u);
    EXPECT_EQ(future.committedAtUptimeNanos, start);
}

TEST(InputLevelMeter, WithoutBarsStillPublishesLevels)
{
    ManualClock clock;
    InputLevelMeter meter(0, {}, 0.1, clock);
    feed(meter, 0.5, 9600);
    const auto snapshot = meter.snapshot();
    EXPECT_TRUE(snapshot.bars.heights.empty());
    // Bars are still counted when none are kept: 9600 samples make two.
    EXPECT_EQ(snapshot.barIndex, 2u);
    EXPECT_GT(snapshot.level, 0.0);
}
