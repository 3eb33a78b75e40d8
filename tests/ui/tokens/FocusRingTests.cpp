#include "tokens/FocusRing.h"
#include "tokens/Theme.h"

#include <gtest/gtest.h>

#include <string>

namespace vellumo::ui {
namespace {

TEST(FocusRing, ContrastFollowsTheGuidelinesFormula)
{
    struct Case {
        Color first, second;
        double ratio;
    };
    const Case cases[] = {
        {black, white, 21},
        {white, white, 1},
        {rgb(0x777777), white, 4.48},
        {rgb(0xF3764A), white, 2.80}, // the accent: too pale for a ring on white
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(FocusRing::contrast(c.first, c.second), c.ratio, 0.01) << c.first.hex();
        EXPECT_NEAR(FocusRing::contrast(c.second, c.first), c.ratio, 0.01) << c.first.hex();
    }
    // A translucent face is seen over what lies behind it.
    EXPECT_EQ(FocusRing::over(white.withOpacity(0.5), black).hex(), "#808080");
    EXPECT_EQ(FocusRing::over(clear, rgb(0x123456)).hex(), "#123456");
}

// Every kind of control, in light and dark, with and without increased contrast: the inner
// band stands out 3:1 from the control's face and the outer band 3:1 from the surface it
// sits on.
TEST(FocusRing, EveryControlKindReadsAtThreeToOneInBothAppearances)
{
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        for (const bool increased : {false, true}) {
            const Colors colors = Theme::make(appearance, increased, false, false).colors;
            for (const auto& kind : FocusRing::kinds()) {
                const Color background = FocusRing::role(colors, kind.background);
                const Color face = FocusRing::over(FocusRing::role(colors, kind.face), background);
                const auto bands = FocusRing::bands(FocusRing::role(colors, kind.face), background);
                const std::string where = std::string(kind.name) + " in " + std::string(toString(appearance)) +
                    (increased ? " with increased contrast" : "");
                EXPECT_GE(FocusRing::contrast(bands.inner, face), FocusRing::minimumContrast) << where;
                EXPECT_GE(FocusRing::contrast(bands.outer, background), FocusRing::minimumContrast) << where;
            }
        }
    }
}

// One colour cannot ring a coral button on a dark surface: the bands differ there.
TEST(FocusRing, TheBandsSplitWhereFaceAndSurfaceDiffer)
{
    const Colors dark = Colors::dark();
    const auto onAccent = FocusRing::bands(dark.accent, dark.bgSurface);
    EXPECT_EQ(onAccent.inner, FocusRing::darkInk);
    EXPECT_EQ(onAccent.outer, FocusRing::lightInk);
    const Colors light = Colors::light();
    const auto plain = FocusRing::bands(clear, light.bgSurface);
    EXPECT_EQ(plain.inner, FocusRing::darkInk);
    EXPECT_EQ(plain.outer, FocusRing::darkInk);
}

} // namespace
} // namespace vellumo::ui
