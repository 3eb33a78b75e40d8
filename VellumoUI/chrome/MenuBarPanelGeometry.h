#pragma once

#include <optional>
#include <string_view>

// Where the tray panel opens and where its tail points, in the screen coordinates Qt
// uses: origin at the top left of the virtual desktop, y growing downwards. The panel
// hangs below the tray icon, or stands above it when the icon sits at the bottom of the
// screen (a bottom panel, a taskbar).
namespace vellumo::ui {

struct PanelRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double maxX() const { return x + width; }
    double midX() const { return x + width / 2; }
    double minY() const { return y; }
    double maxY() const { return y + height; }
    bool operator==(const PanelRect&) const = default;
};

namespace MenuBarPanelGeometry {
// The panel's right edge sits this far right of the icon's centre when no screen edge
// pushes it: the default notch offset plus the notch-to-tail distance (24 + 7).
inline constexpr double defaultTailInset = 31;
// Least distance from the tail's centre to either side edge of the panel.
inline constexpr double tailMargin = 22;

// As tall as the content asks, never taller than the available height, never below 1.
double fittedHeight(double fittingHeight, double availableHeight);
// x of a panel of the width under the icon rectangle, kept on the screen's available area.
double originX(const PanelRect& item, double panelWidth, const PanelRect& screen);
// Distance from the panel's right edge to the tail's centre, at least tailMargin from
// either side; a panel too narrow for both margins has its tail in the middle.
double tailInset(double panelRightEdge, double itemCentreX, double panelWidth);
// The panel's frame: below the icon when it fits above the screen's bottom, else above
// the icon; kept within the available area. A panel taller than the area is pinned to
// its top, so the first rows stay in view. Width and height come back unchanged.
PanelRect frame(const PanelRect& item, double panelWidth, double panelHeight, const PanelRect& screen);
} // namespace MenuBarPanelGeometry

// The side of the panel from which its tail is measured, in the terms of the layout
// direction: a trailing panel measures from the right in a left-to-right layout.
enum class MenuBarPanelAlignment { leading, trailing };

namespace MenuBarPanelAnchor {
inline constexpr double tailBeyondNotch = 7;
inline constexpr double defaultWidth = 320;
inline constexpr double defaultNotchOffset = 24;
inline constexpr double tailHeight = 8;
inline constexpr double cornerRadius = 14;

std::optional<MenuBarPanelAlignment> alignmentNamed(std::string_view name);
// The host's inset when it has one (unclamped), else the notch offset plus 7.
double tailCentreInset(std::optional<double> hostInset, double notchOffset);
// Whether the outline measures the inset from its left edge before it is mirrored for a
// right-to-left layout: leading exclusive-or right-to-left.
bool isLeading(MenuBarPanelAlignment alignment, bool rightToLeft);
// x of the tail's centre within a drawn panel of the width: the outline is mirrored in a
// right-to-left layout, so a trailing panel keeps its tail the inset from its right edge
// (under the icon) in both directions.
double tailCentreX(double width, double inset, bool isLeading, bool rightToLeft);
// The tail tip as a fraction of the panel's width, from its left edge (0 for a panel
// with no width): the point the panel grows from as it opens.
double unitX(double inset, double width, bool fromLeft);
} // namespace MenuBarPanelAnchor

} // namespace vellumo::ui
