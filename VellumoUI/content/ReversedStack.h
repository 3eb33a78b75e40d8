#pragma once

#include <vector>

// A horizontal stack that places its children in reverse declared order from its leading
// edge, each at its ideal size and centred vertically.
namespace vellumo::ui {

struct ReversedStack {
    struct Size {
        double width = 0;
        double height = 0;
        bool operator==(const Size&) const = default;
    };
    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    };
    struct Bounds {
        double x = 0;
        double y = 0;
        double width = 0;
        double height = 0;
    };

    // The sum of the ideal widths and the gaps, and the tallest ideal height; 0 by 0 empty.
    static Size size(const std::vector<Size>& idealSizes, double spacing);
    // The top-left corner of every child, in declared order: the last declared child
    // starts at the bounds' leading edge; each is centred on the bounds' vertical middle.
    // Surplus width stays on the trailing side; too little width lets children run past it.
    static std::vector<Point> place(const Bounds& bounds, const std::vector<Size>& idealSizes, double spacing);
};

} // namespace vellumo::ui
