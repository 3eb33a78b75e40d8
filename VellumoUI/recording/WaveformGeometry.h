#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Where the bars of the recording components stand: the still waveform, the scrolling
// live tape and the listening bars. Pure functions of levels, sizes and time.
namespace vellumo::ui {

// The paint that lights a waveform's bars.
enum class WaveformTone { gradient, coral, counter, onHero };
std::optional<WaveformTone> waveformToneNamed(std::string_view name);

// A level as the bars read it: 0...1, with negative and not-a-number values as 0.
double clampedLevel(double level);

// One bar of a drawing: a rounded rectangle (corner radius width / 2).
struct WaveformBar {
    enum class Paint {
        lit,      // the tone's lit paint (the gradient across the whole width for `gradient`)
        accent,   // the hero's deep accent
        unlit,    // the neutral border colour
    };
    double x = 0, y = 0, width = 0, height = 0;
    double opacity = 1;
    Paint paint = Paint::lit;
    bool operator==(const WaveformBar&) const = default;
};

struct WaveformPlayhead {
    double x = 0, width = 1.5, height = 0;
    bool operator==(const WaveformPlayhead&) const = default;
};

struct WaveformPicture {
    std::vector<WaveformBar> bars;
    std::optional<WaveformPlayhead> playhead;
};

// The width of one bar for a pitch: at most `barWidth`, leaving at least max(gap x 0.45, 1)
// between bars, and never under 1.
double waveformBarWidth(double pitch, double barWidth, double gap);
// How many bars from the leading edge a progress lights.
int waveformLitCount(int barCount, double progress);
// A still row of bars over the whole width, lit up to `progress`.
WaveformPicture waveformPicture(const std::vector<double>& levels, WaveformTone tone, double progress, double width, double height,
                                double barWidth, double gap);

// The microphone's level tape as the live waveform reads it.
struct LevelTape {
    double level = 0;                         // instantaneous level (the cursor)
    std::vector<double> bars;                 // committed bars, oldest first
    double partial = 0;                       // the bar being measured
    std::uint64_t barIndex = 0;               // running number of the newest committed bar
    std::uint64_t committedAtUptimeNanos = 0; // 0: none committed
};

struct LiveWaveformPicture {
    std::vector<WaveformBar> bars; // committed bars, then the bars in progress
    std::optional<WaveformBar> cursor;
};

// Seconds of audio per bar of the tape.
inline constexpr double levelTapeInterval = 0.1;
// How far the tape has scrolled since its newest commit, in bars (0...4).
double liveWaveformOffset(std::uint64_t committedAtUptimeNanos, std::uint64_t nowUptimeNanos);
// One frame of the scrolling tape at `nowUptimeNanos`. A pitch of 0 or less spreads the bars
// over the width. Bars fade out over the leading min(3 pitches, 40 points).
LiveWaveformPicture liveWaveformPicture(const LevelTape& tape, WaveformTone tone, std::uint64_t nowUptimeNanos, double width,
                                        double height, double barWidth, double gap, std::optional<double> pitch);
// The bars the still picture shows under reduced motion: all of them, or with a pitch the
// last max(1, floor(width / pitch)).
std::vector<double> stillTapeBars(const std::vector<double>& bars, double width, std::optional<double> pitch);

// The five listening bars.
enum class ListeningBarsSize { regular, small };
struct ListeningBarsGeometry {
    double barWidth, spacing, base, span, rowHeight;
};
ListeningBarsGeometry listeningBarsGeometry(ListeningBarsSize size);
inline constexpr std::array<double, 5> listeningBarWeights{0.55, 0.85, 1.0, 0.75, 0.6};
inline constexpr double listeningBarsInterval = 0.1; // seconds between redraws
// The share of the span each bar stands at: a slow idle ripple, or the level's pulse when it
// is taller; fixed heights under reduced motion. `t` is seconds since 2001-01-01 UTC.
std::array<double, 5> listeningBarFractions(double level, double t, bool reduceMotion);
std::array<double, 5> listeningBarHeights(double level, ListeningBarsSize size, double t, bool reduceMotion);
// The standard ease-out timing curve (control points (0, 0) and (0.58, 1)) at progress `x`,
// clamped to 0 … 1.
double easeOut(double x);
// The bars `elapsed` seconds after they set out from `from` towards `to`: eased out over one
// redraw interval, then standing at `to`.
std::array<double, 5> glidedListeningBarHeights(const std::array<double, 5>& from, const std::array<double, 5>& to,
                                                double elapsed);
// Seconds since 2001-01-01 00:00 UTC for a Unix time in milliseconds.
double secondsSinceReferenceDate(std::int64_t unixMilliseconds);

} // namespace vellumo::ui
