/*
 * Picks theme colour roles for a switch by tone and state, and the ink and help text of an
 * editable title. The results are role names, not colours, so the theme must know each name used
 * here.
 */
#include "content/Switch.h"

#include "content/RawValues.h"

#include <array>
#include <string>

namespace vellumo::ui {

namespace {
// Read in both directions by position, so the order must match Tone.
constexpr std::array<std::string_view, 4> switchToneNames{"amber", "coral", "hero", "counter"};
}

std::string_view Switch::rawValue(Tone tone)
{
    return rawValueOf(switchToneNames, tone);
}

std::optional<Switch::Tone> Switch::toneFromRawValue(std::string_view raw)
{
    return fromRawValue<Tone>(switchToneNames, raw);
}

Switch::Look Switch::look(Tone tone, bool isOn)
{
    switch (tone) {
    case Tone::amber: return {isOn ? "highlight" : "controlTrack", 1, "textInverse"};
    case Tone::coral: return {isOn ? "accent" : "controlTrack", 1, "textInverse"};
    // Hero keeps one track role in both states and tells them apart by opacity, 1 against 0.32,
    // and by the knob; the other tones swap the track role instead.
    case Tone::hero: return isOn ? Look{"heroOn", 1, "heroFill"} : Look{"heroOn", 0.32, "textInverse"};
    case Tone::counter: return {isOn ? "counter" : "controlTrack", 1, "textInverse"};
    }
    return look(Tone::counter, isOn);
}

namespace TitleFieldLook {

std::string_view ink(bool hasMachineDescription, bool isEditing)
{
    return hasMachineDescription && !isEditing ? "machineInk" : "textPrimary";
}

std::optional<std::string> help(const std::optional<std::string>& machineDescription,
                                const std::optional<std::string>& hint)
{
    std::string joined;
    if (machineDescription)
        joined = *machineDescription;
    // The space is added only after a description, so a hint alone gets no leading blank.
    if (hint)
        joined = machineDescription ? joined + " " + *hint : *hint;
    if (joined.empty())
        return std::nullopt;
    return joined;
}

} // namespace TitleFieldLook

} // namespace vellumo::ui
