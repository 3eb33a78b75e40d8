#pragma once

#include <optional>
#include <string_view>

// The four tones of an in-page message strip and how each looks.
namespace vellumo::ui {

struct Banner {
    enum class Tone { info, warning, error, machine };
    static std::string_view rawValue(Tone tone);
    // Exactly the four raw values, case-sensitive.
    static std::optional<Tone> toneFromRawValue(std::string_view raw);

    struct Look {
        std::string_view icon;        // the default icon
        std::string_view tileFill;    // colour roles of the theme
        std::string_view iconColor;
        std::string_view outline;
        bool operator==(const Look&) const = default;
    };
    static Look look(Tone tone);
};

} // namespace vellumo::ui
