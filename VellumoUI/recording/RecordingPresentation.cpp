#include "recording/RecordingPresentation.h"

#include "recording/WaveformGeometry.h"

#include "Strings.h"

#include <cmath>

namespace vellumo::ui {

MicButtonState micButtonStateNamed(const std::string& name)
{
    if (name == "recording") return MicButtonState::recording;
    if (name == "paused") return MicButtonState::paused;
    return MicButtonState::idle;
}

MicButtonLayers micButtonLayers(MicButtonState state, double level, double average, bool reduceMotion)
{
    if (state != MicButtonState::recording) return {0, 1, 0, 1.06};
    if (reduceMotion) return {0.12, 1, 0.24, 1.06};
    const double l = clampedLevel(level);
    const double a = clampedLevel(average);
    return {0.1 + 0.22 * l, 1 + 0.06 * a + 0.14 * l, 0.06 + 0.34 * a, 1.06 + 0.3 * a};
}

std::string micButtonIcon(MicButtonState state)
{
    switch (state) {
    case MicButtonState::idle: return "mic";
    case MicButtonState::recording: return "square";
    case MicButtonState::paused: return "play";
    }
    return "mic";
}

double micButtonIconSize(double size) { return std::round(size * 0.36); }

std::string micButtonLabel(MicButtonState state, const std::string& label)
{
    if (!label.empty()) return label;
    switch (state) {
    case MicButtonState::idle: return Strings::localized("menubar.recording.start", "Starts a recording.");
    case MicButtonState::recording: return Strings::localized("recording.stop", "Ends a recording.");
    case MicButtonState::paused: return Strings::localized("recording.resume", "Resumes a paused recording.");
    }
    return {};
}

std::string liveSwitchDetail(const std::string& unavailableReason)
{
    if (!unavailableReason.empty()) return unavailableReason;
    return Strings::localized("live.switch.hint", "Line under the live transcript switch on the recorder, saying what it does and what it costs.");
}

std::string liveSwitchTitle()
{
    return Strings::localized("live.switch.title", "Label of the switch that turns the live transcript on or off while recording.");
}

std::string liveSwitchShortLabel()
{
    return Strings::localized("live.switch.short", "One-word label above the live transcript switch in the narrow recording bar.");
}

} // namespace vellumo::ui
