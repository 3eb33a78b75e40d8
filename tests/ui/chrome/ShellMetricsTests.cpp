#include "chrome/ShellMetrics.h"

#include <gtest/gtest.h>

#include <limits>

namespace vellumo::ui {
namespace {

using namespace ShellMetrics;

TEST(ShellMetrics, RailShowsFromTheBreakpointCountingTheCanvasMargin)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        RailVisibility visibility;
        double width, inset;
        bool shows;
    };
    const Case cases[] = {
        {RailVisibility::automatic, 1100, 0, true},   {RailVisibility::automatic, 1099.5, 0, false},
        {RailVisibility::automatic, 1052, 24, true},  {RailVisibility::automatic, 1051.9, 24, false},
        {RailVisibility::automatic, 900, 0, false},   {RailVisibility::automatic, nan, 0, false},
        {RailVisibility::hidden, 1100, 0, false},     {RailVisibility::hidden, 5000, 24, false},
    };
    for (const Case& c : cases) EXPECT_EQ(showsRail(c.visibility, c.width, c.inset), c.shows) << c.width << " " << c.inset;
}

TEST(ShellMetrics, AnInsetFrameRoundsItsCornersAndNamesParse)
{
    EXPECT_DOUBLE_EQ(cornerRadius(0), 0);
    EXPECT_DOUBLE_EQ(cornerRadius(24), 16);
    EXPECT_DOUBLE_EQ(cornerRadius(-3), 0);
    EXPECT_FALSE(isInset(0));
    EXPECT_TRUE(isInset(0.5));
    EXPECT_DOUBLE_EQ(windowWidth(1052, 24), 1100);
    EXPECT_EQ(railVisibilityNamed("automatic"), RailVisibility::automatic);
    EXPECT_EQ(railVisibilityNamed("hidden"), RailVisibility::hidden);
    EXPECT_FALSE(railVisibilityNamed("Hidden").has_value());
    EXPECT_FALSE(railVisibilityNamed("").has_value());
    EXPECT_DOUBLE_EQ(scrollOffset(300, 500, 800, 0, 0), 0);
    EXPECT_DOUBLE_EQ(scrollOffset(-30, 2000, 800, 0, 0), 0);
    EXPECT_DOUBLE_EQ(scrollOffset(300, 2000, 800, 0, 0), 300);
    EXPECT_DOUBLE_EQ(scrollOffset(1500, 2000, 800, 0, 0), 1200);
}

} // namespace
} // namespace vellumo::ui

#include "chrome/HelperInstallerBackground.h"

namespace vellumo::ui {
namespace {

TEST(HelperInstallerBackground, ArrowBowsAwayFromItsDirectionAndItsHeadFollowsTheCurve)
{
    using namespace HelperInstallerBackground;
    const Arrow a = arrow(arrowFrom, arrowTo);
    EXPECT_DOUBLE_EQ(a.control.x, 320);
    EXPECT_NEAR(a.control.y, 169.12, 1e-9);
    EXPECT_NEAR(a.headLeft.x, 362.64, 0.01);
    EXPECT_NEAR(a.headLeft.y, 194.46, 0.01);
    EXPECT_NEAR(a.headRight.x, 369.01, 0.01);
    EXPECT_NEAR(a.headRight.y, 176.77, 0.01);
    // Right to left: the control point drops below the start, and the head still points
    // back along the curve (its strokes end right of the tip).
    const Arrow back = arrow({378, 190}, {262, 190});
    EXPECT_GT(back.control.y, 190);
    EXPECT_GT(back.headLeft.x, 262);
    EXPECT_GT(back.headRight.x, 262);
    EXPECT_DOUBLE_EQ(leadingIconCenter.x + 92, arrowFrom.x);
    EXPECT_DOUBLE_EQ(trailingIconCenter.x - 92, arrowTo.x);
}

} // namespace
} // namespace vellumo::ui
