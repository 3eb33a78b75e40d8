#pragma once

#include <optional>
#include <string_view>

// The four tones of a message block in the tray panel and how each looks.
namespace vellumo::ui {

struct MenuBarNotice {
    enum class Tone { info, warning, error, machine };
    static std::string_view rawValue(Tone tone);
    // Exactly the four raw values, case-sensitive.
    static std::optional<Tone> toneFromRawValue(std::string_view raw);

    // Colour roles of the theme. The machine tone's texts and icon take the machine ink its
    // marking gives what has no colour of its own.
    struct Look {
        std::string_view icon; // the default icon
        std::string_view iconColor;
        std::string_view background;
        std::string_view titleColor;
        std::string_view messageColor;
        bool operator==(const Look&) const = default;
    };
    static Look look(Tone tone);
};

} // namespace vellumo::ui
