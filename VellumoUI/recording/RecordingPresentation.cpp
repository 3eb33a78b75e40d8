/*
 * Turns recorder state, levels, clock seconds and clip positions into what the controls show:
 * layer opacities and scales, icon names, widths and localized texts. The functions share no state
 * except one cached clock text, so the order of calls is free. Levels and seek positions pass
 * through clampedLevel from the waveform geometry, which keeps them within 0 to 1. Texts come from
 * Strings by key, with a caller's own text winning where one is given.
 */
#include "recording/RecordingPresentation.h"

#include "recording/WaveformGeometry.h"

#include "Strings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vellumo::ui {

MicButtonState micButtonStateNamed(const std::string& name)
{
    if (name == "recording") return MicButtonState::recording;
    if (name == "paused") return MicButtonState::paused;
    return MicButtonState::idle;
}

MicButtonLayers micButtonLayers(MicButtonState state, double level, double average, bool reduceMotion)
{
    // The values are glow opacity, glow scale, ring opacity and ring scale. This test comes before
    // the reduced motion one, so an idle or paused button shows neither layer under either
    // setting.
    if (state != MicButtonState::recording) return {0, 1, 0, 1.06};
    if (reduceMotion) return {0.12, 1, 0.24, 1.06};
    const double l = clampedLevel(level);
    const double a = clampedLevel(average);
    // At level 1 and average 1 this gives {0.32, 1.2, 0.4, 1.36}. The ring is then 1.34 x 1.36 =
    // 1.82 faces across, inside the 1.9 frame; a larger ring factor has to keep that product under
    // 1.9.
    return {0.1 + 0.22 * l, 1 + 0.06 * a + 0.14 * l, 0.06 + 0.34 * a, 1.06 + 0.3 * a};
}

std::string micButtonIcon(MicButtonState state)
{
    switch (state) {
    case MicButtonState::idle: return "mic";
    case MicButtonState::recording: return "square";
    case MicButtonState::paused: return "play";
    }
    // Reached only by a value outside the three enumerators.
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

namespace vellumo::ui {

double recordingBarPitch(double measuredWidth)
{
    // A width of 356 leaves 300, so the pitch is 300 / 30 x 0.625 = 6.25. A width that is not a
    // number fails the comparison below and gives 0.
    const double inner = measuredWidth - 56;
    return inner > 0 ? inner / 30 * 0.625 : 0;
}

std::string recordingClockText(std::int64_t seconds)
{
    // A negative count reads 0:00.
    const std::int64_t s = std::max<std::int64_t>(seconds, 0);
    char text[32];
    // 3599 gives "59:59" and 3600 gives "1:00:00"; minutes are padded to two digits only behind an
    // hour.
    if (s < 3600)
        std::snprintf(text, sizeof text, "%d:%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
    else
        std::snprintf(text, sizeof text, "%lld:%02d:%02d", static_cast<long long>(s / 3600), static_cast<int>(s / 60 % 60),
                      static_cast<int>(s % 60));
    return text;
}

const std::string& recordingClockPlaceholder()
{
    // Built once, on the first call, as "8:00:00"; the returned reference stays valid until the
    // program ends.
    static const std::string placeholder = recordingClockText(8 * 3600);
    return placeholder;
}

std::string recordingElapsedLabel(const std::string& elapsed)
{
    return Strings::format("recording.elapsed", "The recorder's timer, read out.", {elapsed});
}

// Uses the same key as the record button's label while recording, so both read alike.
std::string recordingStopLabel() { return Strings::localized("recording.stop", "Ends a recording."); }

StepDot stepDot(int index, int step) { return index == step ? StepDot{26, true} : StepDot{9, false}; }

std::string stepLabel(int step, int steps)
{
    // Steps count from 0 in code and from 1 in the text: step 0 of 3 passes 1 and 3.
    return Strings::format("recording.step", "The introduction's page dots.", {static_cast<long long>(step + 1), static_cast<long long>(steps)});
}

std::string backLabel() { return Strings::localized("action.back", "Returns to the previous step."); }

} // namespace vellumo::ui

namespace vellumo::ui {

double sampleSeekFraction(double x, double width)
{
    // Written as a negation so that a width that is not a number also gives 0, as zero and
    // negative widths do.
    if (!(width > 0)) return 0;
    return clampedLevel(x / width);
}

double sampleSeekStep(double progress, double delta) { return clampedLevel(progress + delta); }

std::string samplePositionLabel() { return Strings::localized("people.sample.position", "The clip card's scrubber."); }

std::string samplePositionValue(double progress)
{
    // 0.125 becomes 13. Progress is not clamped here; it is expected within 0 to 1, the range both
    // seek functions return.
    const auto percent = static_cast<long long>(std::round(progress * 100)); // halves away from zero
    return Strings::format("people.sample.positionValue", "How far through a clip the playhead is.", {percent});
}

std::string sampleToggleLabel(bool isPlaying)
{
    return isPlaying ? Strings::localized("people.sample.stop", "Stops a voice sample.")
                     : Strings::localized("people.sample.play", "Starts a voice sample.");
}

std::string sampleQuote(const std::string& text) { return Strings::format("people.sample.quote", "One quoted utterance.", {text}); }

std::string sampleFooter(const std::string& meeting, const std::string& date)
{
    // Without a date the template is skipped and the footer is the meeting alone.
    if (date.empty()) return meeting;
    return Strings::format("people.sample.footer", "The clip card's footer: the meeting, then when it was.", {meeting, date});
}

std::string sampleCount(std::int64_t index, std::int64_t total)
{
    // The index goes in as given, without the + 1 of stepLabel, so the caller passes the number to
    // be shown.
    return Strings::format("people.sample.count", "Which sample of a voice is playing.",
                           {static_cast<long long>(index), static_cast<long long>(total)});
}

std::string sampleAnother() { return Strings::localized("people.sample.another", "Plays a different sample of the same voice."); }

} // namespace vellumo::ui
