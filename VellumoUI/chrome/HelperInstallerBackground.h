#pragma once

// The fixed backdrop of the Helper's installer window: a warm diagonal gradient and one
// curved arrow from the first icon slot towards the second. Points in the canvas, origin
// at the top left, y downwards.
namespace vellumo::ui::HelperInstallerBackground {

struct Point {
    double x = 0;
    double y = 0;
};

inline constexpr double canvasWidth = 640;
inline constexpr double canvasHeight = 400;
inline constexpr Point leadingIconCenter{170, 190};
inline constexpr Point trailingIconCenter{470, 190};
inline constexpr Point arrowFrom{262, 190};
inline constexpr Point arrowTo{378, 190};

struct Arrow {
    Point from;
    Point control; // of the quadratic curve from `from` to `to`
    Point to;
    Point headLeft; // the two strokes of the head, each from `to`
    Point headRight;
};

// The curve bows upwards for a left-to-right arrow (downwards for right-to-left) by 0.18
// of the horizontal distance; the head's strokes are 16 long at 36 degrees either side of
// the curve's end tangent.
Arrow arrow(Point from, Point to);

} // namespace vellumo::ui::HelperInstallerBackground
