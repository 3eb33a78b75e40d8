#pragma once

#include <optional>
#include <string>
#include <string_view>

// The colours of the themed on and off switch, by tone.
namespace vellumo::ui {

struct Switch {
    enum class Tone { amber, coral, hero, counter };
    static std::string_view rawValue(Tone tone);
    static std::optional<Tone> toneFromRawValue(std::string_view raw);

    struct Look {
        std::string_view track; // a colour role of the theme
        double trackOpacity = 1;
        std::string_view knob;
        bool operator==(const Look&) const = default;
    };
    static Look look(Tone tone, bool isOn);
};

// The in-place title editor's ink and help text.
namespace TitleFieldLook {
// A machine-written title is drawn in the machine ink until editing starts.
std::string_view ink(bool hasMachineDescription, bool isEditing);
// The machine description and the hint, those present, joined by a space; nothing when empty.
std::optional<std::string> help(const std::optional<std::string>& machineDescription,
                                const std::optional<std::string>& hint);
} // namespace TitleFieldLook

} // namespace vellumo::ui
