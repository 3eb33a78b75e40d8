#pragma once

#include "tokens/Colors.h"

#include <optional>
#include <string>
#include <string_view>

namespace vellumo::ui {

// The round mark of a party: initials from its name, or a glyph, in a role-coloured ring.
struct Avatar {
    enum class Ring { amber, coral, counter, none };

    // The first characters (whole grapheme clusters) of the first two words, upper-cased
    // without regard to locale; none for an absent name or one without words.
    static std::optional<std::string> initials(std::optional<std::string_view> name);
    static Color ringColor(Ring ring, const Colors& colors);
    static double ringWidth(Ring ring) { return ring == Ring::none ? 1 : 2; }
    static std::optional<Ring> ringNamed(std::string_view name);

    static constexpr double initialsScale = 0.34;
    static constexpr double glyphScale = 0.42;
};

} // namespace vellumo::ui
