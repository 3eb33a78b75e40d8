/*
 * Computes the bars, playhead and cursor of the still waveform and the live tape, and the heights
 * of the listening bars. Levels are clamped to 0 to 1 before they become heights, and both
 * waveforms share one rule for bar width. The live picture first turns the time since the last
 * commit into a scroll offset, then places committed bars and the bars in progress from the right
 * edge. Time always comes in as an argument, so equal input gives an equal picture.
 */
#include "recording/WaveformGeometry.h"

#include <algorithm>
#include <cmath>

namespace vellumo::ui {

std::optional<WaveformTone> waveformToneNamed(std::string_view name)
{
    if (name == "gradient") return WaveformTone::gradient;
    if (name == "coral") return WaveformTone::coral;
    if (name == "counter") return WaveformTone::counter;
    if (name == "onHero") return WaveformTone::onHero;
    return std::nullopt;
}

double clampedLevel(double level)
{
    // The negated test also catches not-a-number, which `level <= 0` would let through to
    // std::min.
    if (!(level > 0)) return 0; // negative or not a number
    return std::min(level, 1.0);
}

double waveformBarWidth(double pitch, double barWidth, double gap)
{
    // With barWidth 4 and gap 4 the spacing is 1.8: pitch 6 keeps the bar at 4, pitch 4 narrows it
    // to 2.2. At pitch 1.5 the floor of 1 wins over the spacing.
    const double spacing = std::max(gap * 0.45, 1.0);
    return std::max(std::min(barWidth, pitch - spacing), 1.0);
}

int waveformLitCount(int barCount, double progress)
{
    if (barCount <= 0) return 0;
    // Rounds down, so a bar lights only when progress has covered its whole slot: 10 bars at 0.35
    // light 3.
    return static_cast<int>(std::floor(clampedLevel(progress) * barCount));
}

WaveformPicture waveformPicture(const std::vector<double>& levels, WaveformTone tone, double progress, double width, double height,
                                double barWidth, double gap)
{
    WaveformPicture picture;
    const double w = std::max(width, 0.0);
    const int n = static_cast<int>(levels.size());
    const double pitch = n == 0 ? 0 : w / n;
    const double b = n == 0 ? std::max(barWidth, 1.0) : waveformBarWidth(pitch, barWidth, gap);
    const int lit = waveformLitCount(n, progress);
    picture.bars.reserve(levels.size());
    for (int i = 0; i < n; ++i) {
        // A bar is never shorter than it is wide, so silence shows as a dot.
        const double h = std::max(height * clampedLevel(levels[static_cast<std::size_t>(i)]), b);
        WaveformBar bar{pitch * i + pitch / 2 - b / 2, (height - h) / 2, b, h, 1, WaveformBar::Paint::unlit};
        // On the hero, lit bars 3, 10, 17 and so on take the accent; unlit bars keep the neutral
        // paint.
        if (i < lit) bar.paint = tone == WaveformTone::onHero && i % 7 == 3 ? WaveformBar::Paint::accent : WaveformBar::Paint::lit;
        picture.bars.push_back(bar);
    }
    // No playhead within 0.002 of either end. Elsewhere it is centred on the progress by half its
    // 1.5 width: 0.5 of 200 gives x = 99.25.
    if (progress >= 0 && progress < 1 && progress > 0.002 && progress < 0.998)
        picture.playhead = WaveformPlayhead{w * progress - 0.75, 1.5, height};
    return picture;
}

double liveWaveformOffset(std::uint64_t committedAtUptimeNanos, std::uint64_t nowUptimeNanos)
{
    // Must come before the subtraction, which is unsigned and would wrap to a huge time if the
    // commit were later than now.
    if (committedAtUptimeNanos == 0 || committedAtUptimeNanos >= nowUptimeNanos) return 0;
    const double seconds = static_cast<double>(nowUptimeNanos - committedAtUptimeNanos) / 1e9;
    // 250 ms after a commit the offset is 2.5 bars. The cap of 4 stops the scrolling when commits
    // stay away, and limits the bars in progress to five.
    return std::min(seconds / levelTapeInterval, 4.0);
}

LiveWaveformPicture liveWaveformPicture(const LevelTape& tape, WaveformTone tone, std::uint64_t nowUptimeNanos, double width,
                                        double height, double barWidth, double gap, std::optional<double> pitch)
{
    LiveWaveformPicture picture;
    const double w = std::max(width, 0.0);
    const std::size_t n = tape.bars.size();
    if (n == 0) return picture;
    // Dividing by n is sound only because the empty tape has already returned.
    const double p = pitch && *pitch > 0 ? *pitch : w / static_cast<double>(n);
    if (!(p > 0) || !(height > 0)) return picture;
    const double b = waveformBarWidth(p, barWidth, gap);
    const double offset = liveWaveformOffset(tape.committedAtUptimeNanos, nowUptimeNanos);
    const double fade = std::min(3 * p, 40.0);
    const auto barAt = [&](double centre, double level, double opacity, WaveformBar::Paint paint) {
        const double h = std::max(height * clampedLevel(level), b);
        return WaveformBar{centre - b / 2, height / 2 - h / 2, b, h, opacity, paint};
    };
    picture.bars.reserve(n + 5);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t newer = n - 1 - i;
        // x is the bar's centre. At offset 0 the newest bar stands half a pitch inside the right
        // edge, and each older bar one pitch further left. With w 300, p 5 and offset 0.5 the
        // newest is at 295.
        const double x = w - p * (offset + static_cast<double>(newer)) - p / 2;
        if (x < -p || x > w + p) continue;
        // Rises linearly over the fade zone; a centre left of the edge gives a negative opacity
        // and is dropped by the next test.
        const double opacity = std::min(x / fade, 1.0);
        if (opacity <= 0.01) continue;
        WaveformBar::Paint paint = WaveformBar::Paint::lit;
        // Uses the bar's running number, not its position, so the accent travels with its bar as
        // the tape scrolls. The first comparison keeps the unsigned subtraction from wrapping.
        if (tone == WaveformTone::onHero && tape.barIndex >= newer && (tape.barIndex - newer) % 7 == 0)
            paint = WaveformBar::Paint::accent;
        picture.bars.push_back(barAt(x, tape.bars[i], opacity, paint));
    }
    // Fills the slots opened since the last commit, all at the partial level. At offset 2.5 the
    // centres are w, w - p and w - 2p, and the newest committed bar follows at w - 3p.
    for (int j = static_cast<int>(std::floor(offset)); j >= 0; --j) {
        const double x = w + p / 2 - p * (offset - j);
        if (x < -p || x > w + p) continue;
        picture.bars.push_back(barAt(x, tape.partial, 1, WaveformBar::Paint::lit));
    }
    const double cursorHeight = std::max(2 * b, height * clampedLevel(tape.level) * 0.96);
    picture.cursor = WaveformBar{w - 1, height / 2 - cursorHeight / 2, 1.5, cursorHeight, 1, WaveformBar::Paint::lit};
    return picture;
}

std::vector<double> stillTapeBars(const std::vector<double>& bars, double width, std::optional<double> pitch)
{
    if (!pitch || !(*pitch > 0)) return bars;
    // Width 100 at pitch 6 keeps the last 16 bars; a width under one pitch still keeps one.
    const auto keep = static_cast<std::size_t>(std::max(1.0, std::floor(std::max(width, 0.0) / *pitch)));
    std::vector<double> last(bars.size() > keep ? bars.end() - static_cast<std::ptrdiff_t>(keep) : bars.begin(), bars.end());
    for (double& level : last)
        level = clampedLevel(level);
    return last;
}

ListeningBarsGeometry listeningBarsGeometry(ListeningBarsSize size)
{
    // Base plus span equals the row height in both sizes (3 + 8 = 11, 4 + 22 = 26), so a bar at
    // fraction 1 just fills its row.
    if (size == ListeningBarsSize::small) return {2, 1.5, 3, 8, 11};
    return {3, 2.5, 4, 22, 26};
}

std::array<double, 5> listeningBarFractions(double level, double t, bool reduceMotion)
{
    std::array<double, 5> fractions{};
    const double l = clampedLevel(level);
    for (std::size_t i = 0; i < fractions.size(); ++i) {
        const double weight = listeningBarWeights[i];
        // The level and time play no part here: the middle bar stands at 0.6, or 17.2 high in the
        // regular size.
        if (reduceMotion) {
            fractions[i] = weight * 0.6;
            continue;
        }
        const double index = static_cast<double>(i);
        // Swings between 0 and 0.25, with the phase shifted from bar to bar so that the ripple
        // travels.
        const double idle = (std::sin(1.3 * index + 6 * t) * 0.5 + 0.5) * 0.25;
        // Swings between 0.75 and 1 times level and weight, so a silent input leaves only the idle
        // ripple.
        const double active = (0.75 + 0.25 * (std::sin(2.1 * index + 17 * t) * 0.5 + 0.5)) * l * weight;
        fractions[i] = idle <= active ? active : idle;
    }
    return fractions;
}

std::array<double, 5> listeningBarHeights(double level, ListeningBarsSize size, double t, bool reduceMotion)
{
    const auto geometry = listeningBarsGeometry(size);
    auto heights = listeningBarFractions(level, t, reduceMotion);
    for (double& h : heights)
        h = geometry.base + geometry.span * h;
    return heights;
}

double easeOut(double x)
{
    if (!(x > 0)) return 0;
    if (x >= 1) return 1;
    // The curve's x(u) = 3(1-u)u²·0.58 + … rises with u: find u for x by halving, then y(u).
    constexpr double x1 = 0, y1 = 0, x2 = 0.58, y2 = 1;
    auto bezier = [](double u, double p1, double p2) {
        const double v = 1 - u;
        return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
    };
    double low = 0, high = 1;
    // Forty halvings narrow u to about 1e-12. For x = 0.5, u settles near 0.626 and the result
    // near 0.685.
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        (bezier(mid, x1, x2) < x ? low : high) = mid;
    }
    return bezier((low + high) / 2, y1, y2);
}

std::array<double, 5> glidedListeningBarHeights(const std::array<double, 5>& from, const std::array<double, 5>& to,
                                                double elapsed)
{
    // easeOut clamps, so a negative time stays at `from` and a late one at `to`. Halfway through
    // the interval the bars have covered about 0.685 of the way.
    const double k = easeOut(elapsed / listeningBarsInterval);
    std::array<double, 5> heights{};
    for (std::size_t i = 0; i < heights.size(); ++i) heights[i] = from[i] + (to[i] - from[i]) * k;
    return heights;
}

double secondsSinceReferenceDate(std::int64_t unixMilliseconds)
{
    constexpr std::int64_t referenceUnixSeconds = 978307200; // 2001-01-01T00:00:00Z
    // Divides as a double to keep the milliseconds: 978307200500 gives 0.5.
    return static_cast<double>(unixMilliseconds) / 1000.0 - static_cast<double>(referenceUnixSeconds);
}

} // namespace vellumo::ui
