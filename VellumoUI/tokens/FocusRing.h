#pragma once

#include "tokens/Colors.h"

#include <array>
#include <string_view>

namespace vellumo::ui {

// The keyboard focus indicator drawn around a focused control: two bands, the inner one
// touching the control's face and the outer one touching what lies around the control.
// Each band takes whichever of two inks, near-black or white, stands out more from its
// neighbour, so the ring reads at 3:1 or more on coral, amber and teal faces as on the
// plain surfaces of either appearance, where one colour could not do both.
struct FocusRing {
    static constexpr double minimumContrast = 3;
    static constexpr double innerWidth = 1;
    static constexpr double outerWidth = 2;
    static constexpr Color darkInk = rgb(0x1F1F1F);
    static constexpr Color lightInk = rgb(0xFFFFFF);

    struct Bands {
        Color inner;
        Color outer;
        bool operator==(const Bands&) const = default;
    };

    // The relative luminance of an opaque sRGB colour, and the contrast ratio of two
    // colours (1 to 21), as the accessibility guidelines define them.
    static double luminance(Color color);
    static double contrast(Color first, Color second);
    // A translucent colour laid over an opaque one.
    static Color over(Color top, Color below);
    // The ink of the two that stands out more from the colour.
    static Color inkAgainst(Color colour);
    // The bands around a face (translucent or clear faces are seen over the background).
    static Bands bands(Color face, Color background);

    // What each kind of control shows its ring against: its face and the surface it sits on,
    // as colour role names. A face of "clear" is no fill: the background shows through.
    struct Kind {
        std::string_view name;
        std::string_view face;
        std::string_view background;
    };
    static const std::array<Kind, 22>& kinds();
    // A colour role by name in a set of roles ("clear" is no colour); white when unknown.
    static Color role(const Colors& colors, std::string_view name);
};

} // namespace vellumo::ui
