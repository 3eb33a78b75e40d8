#include "recording/WaveformGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vellumo::ui {
namespace waveform_tests {

const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Waveform, BarWidthPitchAndLitCount)
{
    struct Width {
        int bars;
        double width, barWidth, gap, expected;
    };
    for (const auto& c : std::vector<Width>{{100, 150, 4, 4, 1}, {100, 150, 4, 2, 1}, {30, 300, 3, 3, 3}, {10, 100, 12, 4, 8.2}}) {
        const auto picture = waveformPicture(std::vector<double>(static_cast<std::size_t>(c.bars), 0.5), WaveformTone::coral, 1,
                                             c.width, 20, c.barWidth, c.gap);
        ASSERT_EQ(picture.bars.size(), static_cast<std::size_t>(c.bars));
        EXPECT_DOUBLE_EQ(picture.bars.front().width, c.expected) << c.bars << " in " << c.width << " gap " << c.gap;
        // Centred in its slot.
        const double pitch = c.width / c.bars;
        EXPECT_DOUBLE_EQ(picture.bars[3].x + picture.bars[3].width / 2, pitch * 3.5);
    }
    struct Lit {
        int bars;
        double progress;
        int lit;
    };
    for (const auto& c : std::vector<Lit>{{9, 0.5, 4}, {9, 1, 9}, {9, 0, 0}, {9, 1.7, 9}, {9, -1, 0}, {9, nan, 0}, {0, 0.5, 0}, {-3, 0.5, 0}})
        EXPECT_EQ(waveformLitCount(c.bars, c.progress), c.lit) << c.bars << " " << c.progress;
}

TEST(Waveform, LevelsDrawCentredBarsAndSilenceDrawsDots)
{
    const auto picture = waveformPicture({0, -1, nan, 1.7, 0.5}, WaveformTone::coral, 1, 50, 40, 4, 4);
    for (int i : {0, 1, 2}) {
        EXPECT_DOUBLE_EQ(picture.bars[i].height, 4) << i;
        EXPECT_DOUBLE_EQ(picture.bars[i].y, 18) << i;
    }
    EXPECT_DOUBLE_EQ(picture.bars[3].height, 40);
    EXPECT_DOUBLE_EQ(picture.bars[3].y, 0);
    EXPECT_DOUBLE_EQ(picture.bars[4].height, 20);
    EXPECT_DOUBLE_EQ(picture.bars[4].y, 10);
}

TEST(Waveform, PlayheadOnlyStrictlyInsideTheRow)
{
    struct Case {
        double progress;
        bool shown;
    };
    for (const auto& c : std::vector<Case>{{0, false}, {1, false}, {0.001, false}, {0.999, false}, {0.0021, true}, {0.5, true}, {-0.5, false}, {nan, false}}) {
        const auto picture = waveformPicture(std::vector<double>(9, 0.3), WaveformTone::counter, c.progress, 200, 30, 3, 3);
        EXPECT_EQ(picture.playhead.has_value(), c.shown) << c.progress;
    }
    const auto half = waveformPicture(std::vector<double>(9, 0.3), WaveformTone::counter, 0.5, 200, 30, 3, 3);
    EXPECT_DOUBLE_EQ(half.playhead->x, 99.25);
    EXPECT_DOUBLE_EQ(half.playhead->height, 30);
    // No bars: only the playhead.
    const auto empty = waveformPicture({}, WaveformTone::coral, 0.5, 200, 30, 3, 3);
    EXPECT_TRUE(empty.bars.empty());
    EXPECT_TRUE(empty.playhead.has_value());
}

TEST(Waveform, HeroAccentsEverySeventhLitBarAndUnlitBarsStayNeutral)
{
    const auto lit = waveformPicture(std::vector<double>(20, 0.5), WaveformTone::onHero, 1, 200, 30, 3, 3);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(lit.bars[i].paint, i % 7 == 3 ? WaveformBar::Paint::accent : WaveformBar::Paint::lit) << i;
    const auto half = waveformPicture(std::vector<double>(20, 0.5), WaveformTone::onHero, 0.5, 200, 30, 3, 3);
    EXPECT_EQ(half.bars[3].paint, WaveformBar::Paint::accent);
    EXPECT_EQ(half.bars[17].paint, WaveformBar::Paint::unlit);
    EXPECT_EQ(half.bars[10].paint, WaveformBar::Paint::unlit);
    const auto coral = waveformPicture(std::vector<double>(20, 0.5), WaveformTone::coral, 1, 200, 30, 3, 3);
    EXPECT_EQ(coral.bars[3].paint, WaveformBar::Paint::lit);

    EXPECT_EQ(waveformToneNamed("counter"), WaveformTone::counter);
    EXPECT_EQ(waveformToneNamed("onHero"), WaveformTone::onHero);
    EXPECT_EQ(waveformToneNamed("Counter"), std::nullopt);
    EXPECT_EQ(waveformToneNamed(""), std::nullopt);
}

LevelTape tapeOf(std::size_t count, std::uint64_t committedAt, double level = 0.5)
{
    LevelTape tape;
    tape.bars.assign(count, level);
    tape.partial = 0.3;
    tape.level = 0.5;
    tape.barIndex = 100;
    tape.committedAtUptimeNanos = committedAt;
    return tape;
}

constexpr std::uint64_t second = 1'000'000'000;

TEST(LiveWaveform, TheTapeScrollsByTheTimeSinceTheNewestCommit)
{
    const std::uint64_t commit = 50 * second;
    const auto atCommit = liveWaveformPicture(tapeOf(30, commit), WaveformTone::coral, commit, 300, 40, 3, 3, std::nullopt);
    // Newest committed bar half a pitch inside the trailing edge; the oldest fully faded at 5? (5 / 30 = 0.17 opacity).
    auto centre = [](const WaveformBar& bar) { return bar.x + bar.width / 2; };
    const auto& committed = atCommit.bars;
    ASSERT_GE(committed.size(), 30u);
    EXPECT_DOUBLE_EQ(centre(committed[29]), 295);
    EXPECT_DOUBLE_EQ(centre(committed[0]), 5);
    EXPECT_NEAR(committed[0].opacity, 5.0 / 30, 1e-12);
    // The bar in progress slides in from beyond the edge.
    EXPECT_DOUBLE_EQ(centre(committed[30]), 305);
    EXPECT_DOUBLE_EQ(committed[30].height, 12);

    const auto later = liveWaveformPicture(tapeOf(30, commit), WaveformTone::coral, commit + second / 20, 300, 40, 3, 3, std::nullopt);
    EXPECT_DOUBLE_EQ(centre(later.bars[28]), 290); // the newest bar, 5 points further left
    EXPECT_DOUBLE_EQ(centre(later.bars.back()), 300);

    struct Offset {
        std::uint64_t committed, now;
        double expected;
    };
    for (const auto& c : std::vector<Offset>{{commit, commit + 2 * second, 4}, {0, commit, 0}, {commit + second, commit, 0},
                                              {commit, commit + second / 20, 0.5}, {commit, commit, 0}})
        EXPECT_DOUBLE_EQ(liveWaveformOffset(c.committed, c.now), c.expected) << c.committed << " " << c.now;

    // Late commits fill the gap with bars at the partial level (o = 4: five of them).
    const auto stalled = liveWaveformPicture(tapeOf(30, commit), WaveformTone::coral, commit + 2 * second, 300, 40, 3, 3, std::nullopt);
    int partials = 0;
    for (const auto& bar : stalled.bars)
        partials += bar.height == 12 ? 1 : 0;
    EXPECT_EQ(partials, 5);
}

TEST(LiveWaveform, FadeAccentsAndCursor)
{
    // Pitch 10: fade over 30 points; a bar centred at 15 is half transparent, one at 0.2 is left out.
    LevelTape tape = tapeOf(3, 0);
    auto picture = liveWaveformPicture(tape, WaveformTone::coral, 1, 35, 40, 3, 3, 10.0);
    ASSERT_EQ(picture.bars.size(), 4u); // three committed (at 30, 20, 10) and the one in progress
    EXPECT_DOUBLE_EQ(picture.bars[0].opacity, 10.0 / 30);
    EXPECT_DOUBLE_EQ(picture.bars[1].opacity, 20.0 / 30);
    auto fifteen = liveWaveformPicture(tape, WaveformTone::coral, 1, 40, 40, 3, 3, 10.0);
    EXPECT_DOUBLE_EQ(fifteen.bars[0].opacity, 0.5);
    auto edge = liveWaveformPicture(tape, WaveformTone::coral, 1, 25.2, 40, 3, 3, 10.0);
    EXPECT_EQ(edge.bars.size(), 3u); // the bar at 0.2 has opacity 0.0067 and is not drawn
    // Pitch 20: the fade is 40 points, not 60.
    auto wide = liveWaveformPicture(tape, WaveformTone::coral, 1, 40, 40, 3, 3, 20.0);
    EXPECT_DOUBLE_EQ(wide.bars.front().opacity, 10.0 / 40);

    LevelTape hero = tapeOf(30, 0);
    hero.barIndex = 14;
    auto onHero = liveWaveformPicture(hero, WaveformTone::onHero, 1, 300, 40, 3, 3, std::nullopt);
    for (std::size_t i = 0; i < 30; ++i) {
        const int running = 14 - static_cast<int>(29 - i);
        const bool accent = running == 14 || running == 7 || running == 0;
        const auto found = std::find_if(onHero.bars.begin(), onHero.bars.end(),
                                        [&](const WaveformBar& bar) { return std::abs(bar.x + bar.width / 2 - (5 + 10.0 * i)) < 1e-9; });
        if (found == onHero.bars.end()) continue; // faded out
        EXPECT_EQ(found->paint, accent ? WaveformBar::Paint::accent : WaveformBar::Paint::lit) << i;
    }
    EXPECT_EQ(onHero.bars.back().paint, WaveformBar::Paint::lit); // the bar in progress never takes the accent

    tape.level = 0;
    EXPECT_DOUBLE_EQ(liveWaveformPicture(tape, WaveformTone::coral, 1, 300, 40, 3, 3, 10.0).cursor->height, 6);
    tape.level = 1;
    const auto loud = liveWaveformPicture(tape, WaveformTone::coral, 1, 300, 40, 3, 3, 10.0).cursor;
    EXPECT_DOUBLE_EQ(loud->height, 38.4);
    EXPECT_DOUBLE_EQ(loud->x, 299);
    EXPECT_DOUBLE_EQ(loud->width, 1.5);

    EXPECT_TRUE(liveWaveformPicture(tapeOf(0, 0), WaveformTone::coral, 1, 300, 40, 3, 3, std::nullopt).bars.empty());
    EXPECT_FALSE(liveWaveformPicture(tapeOf(0, 0), WaveformTone::coral, 1, 300, 40, 3, 3, std::nullopt).cursor);
    EXPECT_FALSE(liveWaveformPicture(tapeOf(5, 0), WaveformTone::coral, 1, 300, 0, 3, 3, std::nullopt).cursor);
    // A pitch of 0 or less counts as absent.
    EXPECT_EQ(liveWaveformPicture(tapeOf(30, 0), WaveformTone::coral, 1, 300, 40, 3, 3, -2.0).bars.size(), 31u);
}

TEST(LiveWaveform, ReducedMotionKeepsTheLastBarsThatFit)
{
    std::vector<double> bars;
    for (int i = 0; i < 30; ++i)
        bars.push_back(i / 10.0);
    const auto twelve = stillTapeBars(bars, 100, 8.0);
    ASSERT_EQ(twelve.size(), 12u);
    EXPECT_DOUBLE_EQ(twelve.front(), 1); // 1.8 clamped
    EXPECT_EQ(stillTapeBars(bars, 100, std::nullopt), bars);
    EXPECT_EQ(stillTapeBars(bars, 3, 8.0).size(), 1u);
    EXPECT_EQ(stillTapeBars({0.1, 0.2}, 100, 8.0).size(), 2u);
}

TEST(ListeningBars, IdleRipplePulseAndReducedMotion)
{
    using S = ListeningBarsSize;
    for (auto [size, idleCeiling, row] : {std::tuple{S::regular, 9.5, 26.0}, std::tuple{S::small, 5.0, 11.0}}) {
        for (double level : {0.0, -1.0, nan}) {
            for (double t = 0; t < 3; t += 0.037) {
                for (double h : listeningBarHeights(level, size, t, false))
                    EXPECT_LE(h, idleCeiling + 1e-9) << level << " " << t;
            }
        }
        for (double t = 0; t < 3; t += 0.037) {
            const auto loud = listeningBarHeights(1.7, size, t, false);
            const auto g = listeningBarsGeometry(size);
            EXPECT_GE(loud[2], g.base + 0.75 * g.span - 1e-9);
            EXPECT_LE(loud[2], row + 1e-9);
            EXPECT_LE(loud[0], g.base + 0.55 * g.span + 1e-9);
            for (double h : loud)
                EXPECT_LE(h, row + 1e-9);
        }
    }
    const std::array<double, 5> regular{11.26, 15.22, 17.2, 13.9, 11.92};
    const std::array<double, 5> small{5.64, 7.08, 7.8, 6.6, 5.88};
    for (double level : {0.0, 0.5, 1.0}) {
        const auto still = listeningBarHeights(level, S::regular, 1234.5, true);
        const auto stillSmall = listeningBarHeights(level, S::small, 99, true);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_NEAR(still[i], regular[i], 1e-9);
            EXPECT_NEAR(stillSmall[i], small[i], 1e-9);
        }
    }
    // Each new sample is eased out over one interval: fast at first, slow near the end, there
    // at the interval and standing after it.
    struct Glide {
        double elapsed, share;
    };
    for (const auto& [elapsed, share] : std::initializer_list<Glide>{
             {-0.05, 0}, {0, 0}, {0.025, 0.378}, {0.05, 0.685}, {0.075, 0.907}, {0.1, 1}, {0.3, 1}}) {
        const std::array<double, 5> from{4, 4, 4, 4, 4}, to{14, 24, 4, 0, 26};
        const auto glided = glidedListeningBarHeights(from, to, elapsed);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_NEAR(glided[i], from[i] + (to[i] - from[i]) * share, 0.05) << elapsed << " bar " << i;
    }
    for (double x = 0; x < 1; x += 0.05) EXPECT_LT(easeOut(x), easeOut(x + 0.05)) << x;
    EXPECT_GT(easeOut(0.25), 0.25) << "an ease-out curve runs ahead of the clock";
    // The ripple moves with time.
    EXPECT_NE(listeningBarHeights(0, S::regular, 0, false), listeningBarHeights(0, S::regular, 0.1, false));
    EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(978307200000), 0);
}

} // namespace tests
} // namespace vellumo::ui
