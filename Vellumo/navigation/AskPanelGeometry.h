#pragma once

namespace vellumo {

// Where the Ask panel's card sits over the window: grown out of the Ask pill, centred on it
// when it fits, kept inside the right edge and never left of the left edge, its top a little
// above the pill's top.
struct AskPanelGeometry {
    static constexpr double maximumCardWidth = 720;
    static constexpr double aboveThePill = 8;
    static constexpr double maximumFaceHeight = 498;

    struct Frame {
        double x = 0, y = 0, width = 0;
        bool operator==(const Frame&) const = default;
    };

    // The card in an area `areaWidth` wide, for a pill whose top centre is (pillX, pillY).
    static Frame card(double areaWidth, double pillX, double pillY);
    // Where clicks start closing the panel: clicks above this line reach the views beneath.
    static double catcherTop(double pillY);
};

} // namespace vellumo
