#pragma once

#include "tokens/Theme.h"

namespace vellumo::ui {

struct Shadow {
    Color color = clear;
    double radius = 0;
    double x = 0;
    double y = 0;

    static const Shadow& none();
    bool operator==(const Shadow&) const = default;
};

struct Halo {
    double width = 0;
    Color color = clear;
    bool operator==(const Halo&) const = default;
};

// The named shadows that lift surfaces off the canvas, one set per appearance.
struct Elevation {
    Shadow tile, card, raised, drag, shell, sheet, accent, amber;
    Halo haloInner, haloOuter;

    static const Elevation& light();
    static const Elevation& dark();
    static const Elevation& of(const Theme& theme) { return theme.appearance == Appearance::dark ? dark() : light(); }

    bool operator==(const Elevation&) const = default;
};

} // namespace vellumo::ui
