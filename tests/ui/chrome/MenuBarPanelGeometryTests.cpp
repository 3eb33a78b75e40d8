#include "chrome/MenuBarPanelGeometry.h"

#include <gtest/gtest.h>

namespace vellumo::ui {
namespace {

using namespace MenuBarPanelGeometry;

// A 1440 x 900 screen whose top 28 points hold a bar; a tray icon 22 wide centred at x.
const PanelRect screenBelowBar{0, 28, 1440, 872};
PanelRect iconAt(double centreX, double top = 3, double side = 22) { return {centreX - side / 2, top, side, side}; }

TEST(MenuBarPanelGeometry, PanelXKeepsTheTailUnderTheIconUntilAScreenEdgePushesIt)
{
    struct Case {
        double iconCentre;
        double panelWidth;
        PanelRect screen;
        double x;
        double inset;
    };
    const Case cases[] = {
        {1000, 320, screenBelowBar, 711, 31},
        {1430, 320, screenBelowBar, 1120, 22}, // right edge on the screen's: inset floors at 22, not 10
        {1439, 320, screenBelowBar, 1120, 22},
        {200, 320, screenBelowBar, 0, 120},    // left edge pushes: the tail moves right along the panel
        {20, 320, screenBelowBar, 0, 298},     // ... and stops 22 short of the left side
        {-500, 320, screenBelowBar, 0, 298},
        // A second screen to the right of the first, its own edges.
        {1500, 320, {1440, 0, 1920, 1080}, 1440, 260},
        {3350, 320, {1440, 0, 1920, 1080}, 3040, 22},
        // As wide as the screen: its left edge, no clamping; one point narrower is clamped.
        {1000, 1440, screenBelowBar, 0, 440},
        {1000, 1439, screenBelowBar, 0, 439},
        // Wider than the screen: still its left edge.
        {1000, 2000, screenBelowBar, 0, 1000},
    };
    for (const Case& c : cases) {
        const double x = originX(iconAt(c.iconCentre), c.panelWidth, c.screen);
        EXPECT_DOUBLE_EQ(x, c.x) << c.iconCentre << " / " << c.panelWidth;
        EXPECT_DOUBLE_EQ(tailInset(x + c.panelWidth, c.iconCentre, c.panelWidth), c.inset) << c.iconCentre;
        EXPECT_DOUBLE_EQ(frame(iconAt(c.iconCentre), c.panelWidth, 400, c.screen).x, c.x);
    }
    EXPECT_DOUBLE_EQ(defaultTailInset, 31);
}

TEST(MenuBarPanelGeometry, NarrowPanelsCentreTheirTail)
{
    for (double itemCentre : {-100.0, 0.0, 5.0, 20.0, 80.0}) {
        EXPECT_DOUBLE_EQ(tailInset(40, itemCentre, 40), 20) << itemCentre;
        EXPECT_DOUBLE_EQ(tailInset(44, itemCentre, 44), 22) << itemCentre;
    }
    EXPECT_DOUBLE_EQ(tailInset(100, 95, 0), 0);
}

TEST(MenuBarPanelGeometry, PanelHangsBelowTheIconOrStandsAboveItWhenItWouldLeaveTheScreen)
{
    struct Case {
        PanelRect icon;
        double height;
        PanelRect screen;
        double y;
    };
    const PanelRect fullScreen{0, 0, 1440, 900};
    const PanelRect aboveBottomBar{0, 0, 1440, 860}; // a 40-point bar at the bottom
    const Case cases[] = {
        // Bar at the top: the panel's top on the icon's bottom edge...
        {iconAt(1000, 0), 400, fullScreen, 22},
        // ... raised to the available area's top when the icon sits in a bar above it.
        {iconAt(1000, 3), 400, screenBelowBar, 28},
        // An icon the host places above the screen.
        {iconAt(1000, -30), 400, screenBelowBar, 28},
        // Bar at the bottom: below would pass the screen, so the panel stands above the icon.
        {iconAt(1000, 800), 400, fullScreen, 400},
        // An icon in a bottom bar: above it, then lowered into the area above the bar.
        {iconAt(1000, 869, 22), 400, aboveBottomBar, 460},
        // Fits neither below nor above: kept within the area, from its top.
        {iconAt(1000, 300, 22), 700, aboveBottomBar, 0},
        // Exactly as tall as the area, or taller: pinned to its top.
        {iconAt(1000, 3), 872, screenBelowBar, 28},
        {iconAt(1000, 3), 2000, screenBelowBar, 28},
        {iconAt(1000, 0), 899, fullScreen, 0},
    };
    for (const Case& c : cases) {
        const PanelRect f = frame(c.icon, 320, c.height, c.screen);
        EXPECT_DOUBLE_EQ(f.y, c.y) << c.icon.y << " / " << c.height;
        EXPECT_DOUBLE_EQ(f.width, 320);
        EXPECT_DOUBLE_EQ(f.height, c.height);
    }
}

TEST(MenuBarPanelGeometry, FittedHeightIsTheContentWithinTheAvailableHeightAndAtLeastOne)
{
    struct Case {
        double fitting, available, height;
    };
    const Case cases[] = {{0, 800, 1}, {500, 300, 300}, {500, -5, 1}, {420, 872, 420}, {-3, -3, 1}, {0.5, 0.2, 1}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(fittedHeight(c.fitting, c.available), c.height);
}

TEST(MenuBarPanelAnchor, TrailingTailStaysUnderTheIconInBothDirections)
{
    using namespace MenuBarPanelAnchor;
    EXPECT_EQ(alignmentNamed("leading"), MenuBarPanelAlignment::leading);
    EXPECT_EQ(alignmentNamed("trailing"), MenuBarPanelAlignment::trailing);
    EXPECT_FALSE(alignmentNamed("Trailing").has_value());
    EXPECT_DOUBLE_EQ(tailCentreInset(std::nullopt, defaultNotchOffset), MenuBarPanelGeometry::defaultTailInset);
    EXPECT_DOUBLE_EQ(tailCentreInset(22, defaultNotchOffset), 22);
    EXPECT_DOUBLE_EQ(tailCentreInset(500, defaultNotchOffset), 500); // the host's value is not clamped

    struct Case {
        MenuBarPanelAlignment alignment;
        bool rightToLeft;
        bool isLeading;
        double centreX; // in a 320-wide panel, inset 31
    };
    const Case cases[] = {
        {MenuBarPanelAlignment::trailing, false, false, 289},
        {MenuBarPanelAlignment::trailing, true, true, 289},
        {MenuBarPanelAlignment::leading, false, true, 31},
        {MenuBarPanelAlignment::leading, true, false, 31},
    };
    for (const Case& c : cases) {
        const bool leading = isLeading(c.alignment, c.rightToLeft);
        EXPECT_EQ(leading, c.isLeading);
        EXPECT_DOUBLE_EQ(tailCentreX(320, 31, leading, c.rightToLeft), c.centreX);
    }
    EXPECT_DOUBLE_EQ(unitX(31, 320, false), 0.903125);
    EXPECT_DOUBLE_EQ(unitX(31, 320, true), 31.0 / 320);
    EXPECT_DOUBLE_EQ(unitX(31, 0, false), 0);
    EXPECT_DOUBLE_EQ(unitX(31, -4, true), 0);
}

} // namespace
} // namespace vellumo::ui
