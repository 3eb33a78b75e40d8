/*
 * Pins the motion, elevation, layout, typography and font registration tokens to literal values.
 * Motion is built twice, with and without reduced motion, and the same calls on both show which
 * animations are replaced, which vanish and which ignore the setting. The remaining tests read
 * shared tables directly, where order and identity matter as well as the values.
 */
#include "tokens/Elevation.h"
#include "tokens/Layout.h"
#include "tokens/Motion.h"
#include "tokens/Typography.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vellumo::ui {
namespace {

TEST(Motion, TimedAnimationsBecomeLinearOverAFortiethOfASecondWithReducedMotion)
{
    const Motion normal{false};
    const Motion reduced{true};
    struct Case {
        const char* name;
        // A pointer to member lets one row drive both the normal and the reduced object.
        Motion::Animation (Motion::*member)() const;
        Motion::Curve curve;
        double duration;
    };
    const std::vector<Case> cases{
        {"instant", &Motion::instant, Motion::standardCurve, 0.06}, {"fast", &Motion::fast, Motion::standardCurve, 0.1},
        {"hover", &Motion::hover, Motion::standardCurve, 0.1},      {"base", &Motion::base, Motion::standardCurve, 0.22},
        {"slow", &Motion::slow, Motion::standardCurve, 0.36},       {"snap", &Motion::snap, Motion::emphasisedCurve, 0.14},
        {"enter", &Motion::enter, Motion::emphasisedCurve, 0.16},   {"exit", &Motion::exit, Motion::emphasisedCurve, 0.12},
    };
    for (const auto& c : cases) {
        // The parentheses around normal.*c.member are required, because a call binds tighter than
        // the .* operator.
        EXPECT_EQ((normal.*c.member)(), (Motion::Animation{c.curve, c.duration})) << c.name;
        // Reduced motion replaces curve and duration alike, whatever the animation was: instant
        // goes up from 0.06 to 0.14 and slow comes down from 0.36 to 0.14.
        EXPECT_EQ((reduced.*c.member)(), (Motion::Animation{Motion::linearCurve, 0.14})) << c.name;
    }
    // The bare duration has to agree with hover() in both modes, for code that needs the number
    // without the animation.
    EXPECT_DOUBLE_EQ(normal.hoverDuration(), 0.1);
    EXPECT_DOUBLE_EQ(reduced.hoverDuration(), 0.14);
}

TEST(Motion, RepeatingAnimationsDoNotRunWithReducedMotion)
{
    const Motion normal{false};
    const Motion reduced{true};
    // The four share a curve and differ in duration and in the last flag, which is true for pulse
    // and breathe and false for spin and sweep.
    EXPECT_EQ(normal.pulse(), (Motion::Animation{Motion::standardCurve, 1.2, true, true}));
    EXPECT_EQ(normal.breathe(), (Motion::Animation{Motion::standardCurve, 2.2, true, true}));
    EXPECT_EQ(normal.spin(), (Motion::Animation{Motion::standardCurve, 1.7, true, false}));
    EXPECT_EQ(normal.sweep(), (Motion::Animation{Motion::standardCurve, 1.8, true, false}));
    // With reduced motion there is no animation to run at all, unlike the timed ones, which still
    // return a short linear one.
    EXPECT_FALSE(reduced.pulse());
    EXPECT_FALSE(reduced.breathe());
    EXPECT_FALSE(reduced.spin());
    EXPECT_FALSE(reduced.sweep());
}

TEST(Motion, ALinearAnimationNeedsAFiniteDurationAboveZero)
{
    const Motion normal{false};
    // Both infinities and NaN are listed because a sign test alone is not enough: positive
    // infinity is above zero, and NaN <= 0 is false.
    for (double duration : {0.0, -0.5, std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_FALSE(normal.linear(duration)) << duration;
    }
    EXPECT_EQ(normal.linear(0.3), (Motion::Animation{Motion::linearCurve, 0.3}));
    // Reduced motion wins even over a valid duration.
    EXPECT_FALSE(Motion{true}.linear(0.3));
}

TEST(Motion, TransitionsFadeOnlyWithReducedMotionAndTheSettleCurvesIgnoreIt)
{
    const Motion normal{false};
    EXPECT_DOUBLE_EQ(normal.rise().offsetY, 6);
    const auto transition = normal.transition();
    EXPECT_DOUBLE_EQ(transition.scale, 0.96);
    // Insertion and removal carry the same curve and durations as enter() and exit(), 0.16 and
    // 0.12, so a change to either pair must be matched in the other.
    EXPECT_EQ(transition.insertion, (Motion::Animation{Motion::emphasisedCurve, 0.16}));
    EXPECT_EQ(transition.removal, (Motion::Animation{Motion::emphasisedCurve, 0.12}));
    const Motion reduced{true};
    // Reduced motion gives back the default Transition, so its defaults are part of the contract:
    // it must fade and must not move or scale.
    EXPECT_EQ(reduced.rise(), Motion::Transition{});
    EXPECT_EQ(reduced.transition(), Motion::Transition{});
    EXPECT_TRUE(reduced.rise().fades);
    // Called without a Motion object, so no reduced-motion flag can reach it.
    EXPECT_EQ(Motion::settleSlow(), (Motion::Animation{Motion::settleCurve, 1.6}));
}

TEST(Elevation, OnlyDragShellSheetAndHalosCastAnything)
{
    for (const Elevation* set : {&Elevation::light(), &Elevation::dark()}) {
        // These five levels exist in both sets but must equal the empty shadow, so using one of
        // them draws nothing.
        for (const Shadow* empty : {&set->tile, &set->card, &set->raised, &set->accent, &set->amber}) {
            EXPECT_EQ(*empty, Shadow::none());
        }
        EXPECT_DOUBLE_EQ(set->sheet.y, -7);
        // The outer halo has half the opacity of the inner one in both appearances.
        EXPECT_DOUBLE_EQ(set->haloOuter.color.opacity * 2, set->haloInner.color.opacity);
    }
    EXPECT_EQ(Elevation::dark().drag, (Shadow{black.withOpacity(0.6), 12, 0, 10}));
    EXPECT_EQ(Elevation::light().drag, (Shadow{rgb(0x3C3426).withOpacity(0.14), 12, 0, 10}));
    EXPECT_EQ(Elevation::light().shell, (Shadow{rgb(0x3C3426).withOpacity(0.13), 17, 0, 10}));
    EXPECT_EQ(Elevation::dark().haloInner.color.hex(), "#F58B6A");
    EXPECT_EQ(Elevation::light().haloInner.color.hex(), "#F3764A");
    // Compares addresses, not values: of() must hand out the shared set itself, and a copy with
    // equal contents would fail.
    EXPECT_EQ(&Elevation::of(Theme::make(Appearance::dark, false, false, false)), &Elevation::dark());
    EXPECT_EQ(Shadow::none().color.opacity, 0);
}

TEST(Layout, TheSpacingScaleAndRadii)
{
    EXPECT_EQ(Spacing::scale.size(), 15u);
    // Starts at 1 because each step is compared with the one before it. The scale must rise
    // strictly, so a repeated value fails too.
    for (std::size_t i = 1; i < Spacing::scale.size(); ++i) {
        EXPECT_GT(Spacing::scale[i], Spacing::scale[i - 1]);
    }
    // Pins a position as well as a value: inserting a smaller step would shift 32 away from index
    // 11.
    EXPECT_EQ(Spacing::scale[11], 32);
    EXPECT_EQ(Radii::r6, Radii::r6b);
    EXPECT_EQ(Radii::dash, (std::array<double, 2>{4, 3}));
    EXPECT_EQ(RowGlyph::titleSize(), 13);
    EXPECT_EQ(RowGlyph::bodySize(), 13);
}

TEST(Typography, TheFifteenStylesWithTheirFaces)
{
    struct Row {
        const char* name;
        // Empty means that the style names no bundled face.
        std::optional<std::string> face;
        double size;
        double tracking;
        double lineSpacing;
        bool tabular;
        bool capitals;
    };
    // Rows follow the order of Typography::all(), since the loop pairs them by index. Spacing and
    // tracking scale with size: 13 * 0.35 = 4.55 for body, 13 * 0.45 = 5.85 for bodyRelaxed, and
    // 32 * -0.02 = -0.64 for the tracking of display.
    const std::vector<Row> rows{
        {"display", "Poppins-SemiBold", 32, -0.64, 4.8, false, false},
        {"title", "Poppins-SemiBold", 24, -0.48, 3.6, false, false},
        {"title2", "Poppins-SemiBold", 20, -0.4, 7, false, false},
        {"titleSmall", "Poppins-SemiBold", 13, 0, 4.55, false, false},
        {"headline", std::nullopt, 13, 0, 4.55, false, false},
        {"label", std::nullopt, 13, 0, 4.55, false, false},
        {"body", std::nullopt, 13, 0, 4.55, false, false},
        {"bodyRelaxed", std::nullopt, 13, 0, 5.85, false, false},
        {"control", std::nullopt, 13, 0, 0, false, false},
        {"caption", std::nullopt, 11, 0, 3.85, false, false},
        {"footnote", std::nullopt, 10, 0, 3.5, false, false},
        {"eyebrow", std::nullopt, 10, 0.8, 3.5, false, true},
        {"mono", "RobotoMono-Regular", 11, 0, 3.85, true, false},
        {"monoStrong", "RobotoMono-Medium", 12, 0, 0, true, false},
        {"clock", "Poppins-Light", 48, 0, 0, true, false},
    };
    // Must stop the test on a mismatch, because the loop indexes both lists by the row count.
    ASSERT_EQ(Typography::all().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& [name, style] = Typography::all()[i];
        EXPECT_EQ(name, rows[i].name);
        EXPECT_EQ(style->spec.bundledFace, rows[i].face) << name;
        EXPECT_EQ(style->spec.size, rows[i].size) << name;
        // Tracking and line spacing allow for the rounding of a computed product, while the size
        // above must match exactly.
        EXPECT_DOUBLE_EQ(style->tracking, rows[i].tracking) << name;
        EXPECT_DOUBLE_EQ(style->lineSpacing, rows[i].lineSpacing) << name;
        EXPECT_EQ(style->isTabular, rows[i].tabular) << name;
        EXPECT_EQ(style->isUppercased, rows[i].capitals) << name;
    }
    EXPECT_EQ(Typography::headline, Typography::label);
    EXPECT_EQ(Typography::eyebrow.spec.weight, FontWeight::semibold);
}

TEST(FontRegistration, TheFailureMessageCountsAndNamesEveryFailedFace)
{
    // No failures means no message at all, rather than one that counts zero.
    EXPECT_FALSE(FontRegistration::failureMessage({}));
    // The 2 is the number of failures passed in, but the 7 is not derived from the argument, so a
    // change in the number of bundled faces changes this text.
    EXPECT_EQ(FontRegistration::failureMessage({{"Poppins-Bold", "not found in Bundle.module"},
                                                {"RobotoMono-Medium", "unreadable"}}),
              "2 of 7 bundled font face(s) failed to register and will fall back to the system font: "
              "Poppins-Bold (not found in Bundle.module), RobotoMono-Medium (unreadable)");
}

} // namespace
} // namespace vellumo::ui
