#pragma once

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
