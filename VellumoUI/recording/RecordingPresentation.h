#pragma once

#include <cstdint>
#include <string>

// The decisions of the record button and the live-transcript switch.
namespace vellumo::ui {

enum class MicButtonState { idle, recording, paused };
MicButtonState micButtonStateNamed(const std::string& name); // idle for an unknown name

// The glow under the button follows the fast level, the ring the slow average; both show
// only while recording, fixed under reduced motion.
struct MicButtonLayers {
    double glowOpacity = 0, glowScale = 1, ringOpacity = 0, ringScale = 1.06;
    bool operator==(const MicButtonLayers&) const = default;
};
MicButtonLayers micButtonLayers(MicButtonState state, double level, double average, bool reduceMotion);
// The halo, glow and ring are drawn `micButtonHaloRatio` times the face across, then scaled by
// the layers; the button's frame is `micButtonFrameRatio` times the face, and the widest layer
// stays inside it.
inline constexpr double micButtonHaloRatio = 1.34;
inline constexpr double micButtonFrameRatio = 1.9;
std::string micButtonIcon(MicButtonState state);
// The glyph's point size for a face `size` across: 0.36 of it, to the nearest whole point.
double micButtonIconSize(double size);
// The label when one is given, else the state's own.
std::string micButtonLabel(MicButtonState state, const std::string& label);

// The line under the live-transcript switch: the reason it is unavailable, else what it does.
std::string liveSwitchDetail(const std::string& unavailableReason);
std::string liveSwitchTitle();
std::string liveSwitchShortLabel();

} // namespace vellumo::ui

namespace vellumo::ui {

// The bar's waveform pitch from its measured outer width: (width - 56) / 30 x 0.625, none
// (0) while the width leaves nothing after the side paddings.
double recordingBarPitch(double measuredWidth);
// A clock text: "m:ss" under an hour, "h:mm:ss" from an hour.
std::string recordingClockText(std::int64_t seconds);
// The widest clock a recording can reach (its eight-hour limit), reserved by the bar.
const std::string& recordingClockPlaceholder();
std::string recordingElapsedLabel(const std::string& elapsed);
std::string recordingStopLabel();

// One page dot of the hero: the current one is long and accent-coloured.
struct StepDot {
    double width = 9;
    bool isCurrent = false;
    bool operator==(const StepDot&) const = default;
};
StepDot stepDot(int index, int step);
std::string stepLabel(int step, int steps);
std::string backLabel();

} // namespace vellumo::ui

namespace vellumo::ui {

// The voice sample card's seeking: a click at x over a width, and a step from the position.
double sampleSeekFraction(double x, double width);
double sampleSeekStep(double progress, double delta);
// The scrubber's texts: its label, and how far through the clip it is.
std::string samplePositionLabel();
std::string samplePositionValue(double progress);
std::string sampleToggleLabel(bool isPlaying);
std::string sampleQuote(const std::string& text);
std::string sampleFooter(const std::string& meeting, const std::string& date);
std::string sampleCount(std::int64_t index, std::int64_t total);
std::string sampleAnother();

} // namespace vellumo::ui
