/*
 * Pins the colour sets, the theme built from the system's appearance and accessibility choices,
 * and the glass derived from that theme to literal values, so a changed token fails with its role
 * or case name. Colour checks go through a lookup by role name, which ties them to the role list
 * as well as to the values. The theme cases then show which choices change colours and which
 * change only the glass level. The glass cases start from a theme or from a bare level, appearance
 * and contrast flag, and follow the level into material, tint and stroke.
 */
#include "tokens/Colors.h"
#include "tokens/Glass.h"
#include "tokens/Theme.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace vellumo::ui {
namespace {

// Expected value of one role. A row that leaves out the opacity still asserts one: the role must
// be fully opaque.
struct Spot {
    const char* role;
    std::string hex;
    double opacity = 1;
};

// Finds a role by scanning the list that the set itself reports, so a renamed or dropped role is
// caught here. The failure is non-fatal and a default colour comes back, so the remaining spots of
// the same call are still checked; a missing role may therefore be followed by mismatches for the
// same name.
Color roleOf(const Colors& colors, std::string_view name)
{
    for (const auto& role : colors.roles()) {
        if (role.name == name) {
            return role.color;
        }
    }
    ADD_FAILURE() << "no role " << name;
    return {};
}

void expectSpots(const Colors& colors, const std::vector<Spot>& spots)
{
    for (const auto& spot : spots) {
        const Color color = roleOf(colors, spot.role);
        // The hex text carries no alpha, so opacity needs its own check: bgOverlay in the light
        // set is "#333333" at 0.36. The comparison is on text, which makes upper-case digits and
        // the leading # part of the expectation.
        EXPECT_EQ(color.hex(), spot.hex) << spot.role;
        EXPECT_DOUBLE_EQ(color.opacity, spot.opacity) << spot.role;
    }
}

TEST(Colors, EveryRoleExistsOnceInBothSets)
{
    const auto light = Colors::light().roles();
    ASSERT_EQ(light.size(), 65u);
    std::set<std::string_view> names;
    for (const auto& role : light) {
        // insert().second is false when the name is already in the set, so a duplicate is reported
        // by name. Together with the size check above, this proves 65 distinct names.
        EXPECT_TRUE(names.insert(role.name).second) << role.name;
    }
    EXPECT_EQ(Colors::dark().roles().size(), 65u);
    EXPECT_EQ(Colors::light().appearance, Appearance::light);
    EXPECT_EQ(Colors::dark().appearance, Appearance::dark);
}

TEST(Colors, SpotChecksOfTheLightAndDarkSets)
{
    expectSpots(Colors::light(), {{"canvasFlat", "#F1EBDC"},
                                  {"bgApp", "#FFFFFF"},
                                  {"bgSelected", "#FFF6D6"},
                                  {"bgOverlay", "#333333", 0.36},
                                  {"textPrimary", "#333333"},
                                  {"textSecondary", "#828282"},
                                  {"textLink", "#DD5C2F"},
                                  {"borderHairline", "#EAE6DD"},
                                  {"accent", "#F3764A"},
                                  {"counter", "#0B656C"},
                                  {"statusRecordingTint", "#FEF1EC"},
                                  {"statusFailed", "#E05C4B"},
                                  {"focusRing", "#1F1F1F", 1.0},
                                  {"heroMuted", "#FFFFFF", 0.78},
                                  {"heroRule", "#FFFFFF", 0.22},
                                  {"dashedFill", "#FFFCF4"}});
    expectSpots(Colors::dark(), {{"canvasFlat", "#1A1817"},
                                 {"bgApp", "#232323"},
                                 {"bgSelected", "#48331F"},
                                 {"bgOverlay", "#000000", 0.55},
                                 {"textPrimary", "#F2F2F2"},
                                 {"textOnAmber", "#1F1F1F"},
                                 {"textLink", "#F79F89"},
                                 {"accent", "#F58B6A"},
                                 {"accentActive", "#F3764A"},
                                 {"counterSoft", "#22838C"},
                                 {"statusRecordingTint", "#FEF1EC"},
                                 {"statusPendingTint", "#333333"},
                                 {"focusRing", "#FFFFFF", 1.0},
                                 {"heroFill", "#DD5C2F"},
                                 {"heroMuted", "#FFFFFF", 0.78},
                                 {"dashedFill", "#252321"}});
    // The size is asserted before indexing because a shorter list would make the lines below read
    // past its end; ASSERT leaves the test at once where EXPECT would go on.
    ASSERT_EQ(Colors::dark().canvasStops.size(), 2u);
    EXPECT_EQ(Colors::dark().canvasStops[0], (GradientStop{rgb(0x232120), 0}));
    EXPECT_EQ(Colors::dark().canvasStops[1], (GradientStop{rgb(0x1A1817), 1}));
    ASSERT_EQ(Colors::light().canvasStops.size(), 3u);
    EXPECT_EQ(Colors::light().canvasStops[1], (GradientStop{rgb(0xE9E1CE), 0.55}));
    EXPECT_EQ(Colors::light().canvasStart, (UnitPoint{0.25, 0.07}));
    EXPECT_EQ(Colors::dark().canvasEnd, (UnitPoint{0.75, 0.93}));
}

// Checks both halves of the claim: the six roles take the listed values, and the roles outside
// that list keep their colour. The call takes no appearance, so the set has to choose by its own:
// textSecondary becomes #4F4F4F from the light set and #DADADA from the dark one.
TEST(Colors, IncreasedContrastReplacesExactlySixRolesChosenByTheSetsOwnAppearance)
{
    const std::set<std::string_view> replaced{"textSecondary", "textTertiary", "supportInk",
                                              "borderHairline", "borderDefault", "borderChrome"};
    struct Case {
        // Held by reference, so the set must outlive the table.
        const Colors& base;
        std::vector<Spot> spots;
    };
    const std::vector<Case> cases{
        {Colors::light(), {{"textSecondary", "#4F4F4F"}, {"textTertiary", "#616161"}, {"supportInk", "#4F4F4F"},
                           {"borderHairline", "#D2D2D2"}, {"borderDefault", "#BDBDBD"}, {"borderChrome", "#D2D2D2"}}},
        {Colors::dark(), {{"textSecondary", "#DADADA"}, {"textTertiary", "#C0C0C0"}, {"supportInk", "#DADADA"},
                          {"borderHairline", "#555555"}, {"borderDefault", "#6A6A6A"}, {"borderChrome", "#565656"}}},
    };
    for (const auto& c : cases) {
        const Colors strong = c.base.increasedContrast();
        expectSpots(strong, c.spots);
        EXPECT_EQ(strong.appearance, c.base.appearance);
        // The role loop below compares only role colours, so the appearance and the canvas stops
        // are compared separately.
        EXPECT_EQ(strong.canvasStops, c.base.canvasStops);
        const auto before = c.base.roles();
        const auto after = strong.roles();
        // Pairs the two lists by index, which relies on increasedContrast() keeping the number and
        // order of roles.
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (!replaced.count(before[i].name)) {
                EXPECT_EQ(after[i].color, before[i].color) << before[i].name;
            }
        }
    }
}

TEST(Theme, TheThemeFollowsTheColourSchemeAndTheThreeAccessibilityChoices)
{
    struct Case {
        const char* name;
        // The flags are filled by position: increased contrast, reduced transparency, reduced
        // motion. Reordering those fields would silently change what the rows mean.
        SystemThemeInputs inputs;
        double glassLevel;
        std::string textPrimary;
        std::string textSecondary;
    };
    // The glass level is 0.5 by default and becomes 1 with either reduced transparency or
    // increased contrast, so contrast alone is enough for solid glass. Only contrast moves the
    // secondary text, for example from #828282 to #4F4F4F in light; the primary text stays as it
    // is, and reduced motion touches neither level nor colours.
    const std::vector<Case> cases{
        {"light", {Appearance::light, {}}, 0.5, "#333333", "#828282"},
        {"dark", {Appearance::dark, {}}, 0.5, "#F2F2F2", "#B0B0B0"},
        {"reduce transparency", {Appearance::light, {false, true, false}}, 1, "#333333", "#828282"},
        {"contrast without reduced transparency", {Appearance::light, {true, false, false}}, 1, "#333333", "#4F4F4F"},
        {"dark contrast", {Appearance::dark, {true, false, false}}, 1, "#F2F2F2", "#DADADA"},
        {"reduce motion", {Appearance::dark, {false, false, true}}, 0.5, "#F2F2F2", "#B0B0B0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Theme theme = Theme::make(c.inputs);
        EXPECT_DOUBLE_EQ(theme.glassLevel, c.glassLevel);
        EXPECT_EQ(theme.colors.textPrimary.hex(), c.textPrimary);
        EXPECT_EQ(theme.colors.textSecondary.hex(), c.textSecondary);
        EXPECT_EQ(theme.appearance, c.inputs.colorScheme);
        EXPECT_EQ(theme.reduceMotion, c.inputs.flags.reduceMotion);
        EXPECT_EQ(theme.increasedContrast, c.inputs.flags.increaseContrast);
    }
    // Reduced transparency changes no colour, but the theme is a different value.
    const Theme plain = Theme::make(Appearance::light, false, false, false);
    // The four-argument form takes its flags in the same order as the table: contrast,
    // transparency, motion. The two themes differ in glass level, 0.5 against 1, so theme equality
    // has to cover more than the colours.
    const Theme solid = Theme::make(Appearance::light, false, true, false);
    EXPECT_EQ(plain.colors, solid.colors);
    EXPECT_NE(plain, solid);
    EXPECT_EQ(Theme::standard(), plain);
}

// Levels are held to the range 0 to 1, and NaN counts as 0. Glass is pinned once the level reaches
// 1 or contrast is increased, and pinned glass has no material.
TEST(Glass, LevelsClampPinAndChooseTheMaterial)
{
    using M = Glass::Material;
    struct Case {
        double level;
        bool contrast;
        double storedLevel;
        bool pinned;
        std::optional<M> material;
    };
    // The rows sit on both sides of the material steps: 0.34 is still ultraThin, 0.5 and 0.67 are
    // thin, and 0.68 is regular. The row with 0.2 and contrast shows that the flag overrides the
    // level, storing 1.
    const std::vector<Case> cases{
        {0.5, false, 0.5, false, M::thin},     {1, false, 1, true, std::nullopt},
        {1.7, false, 1, true, std::nullopt},   {-0.2, false, 0, false, M::ultraThin},
        {0.34, false, 0.34, false, M::ultraThin}, {0.67, false, 0.67, false, M::thin},
        {0.68, false, 0.68, false, M::regular}, {0.2, true, 1, true, std::nullopt},
        {std::nan(""), false, 0, false, M::ultraThin},
    };
    for (const auto& c : cases) {
        const Glass glass = Glass::make(c.level, Appearance::light, c.contrast);
        // NaN equals nothing, itself included, so the last row passes only if the level was really
        // replaced by 0.
        EXPECT_DOUBLE_EQ(glass.level, c.storedLevel) << c.level;
        EXPECT_EQ(glass.isPinned, c.pinned) << c.level;
        EXPECT_EQ(glass.material(Glass::Surface::chrome), c.material) << c.level;
    }
}

TEST(Glass, TintsFillsStrokesAndWashes)
{
    const Glass standard = Glass::of(Theme::standard());
    // Tint opacity is a base plus a share that grows with the level: 0.58 + 0.38 * 0.5 = 0.77
    // here, and 0.96 at level 1, which the solid glass below confirms.
    EXPECT_EQ(standard.tint(Glass::Surface::chrome), white.withOpacity(0.58 + 0.38 * 0.5));
    EXPECT_EQ(standard.strokeColor(), black.withOpacity(0.09));
    const Glass solid = Glass::of(Theme::make(Appearance::light, false, true, false));
    EXPECT_DOUBLE_EQ(solid.tint(Glass::Surface::chrome).opacity, 0.96);
    EXPECT_EQ(solid.solidFill(Glass::Surface::popover), white);

    const Glass dark = Glass::make(0.5, Appearance::dark, false);
    // The dark hud has its own base and slope: 0.64 + 0.32 * 0.5 = 0.80.
    EXPECT_EQ(dark.tint(Glass::Surface::hud), rgb(0x303032).withOpacity(0.64 + 0.32 * 0.5));
    EXPECT_EQ(dark.solidFill(Glass::Surface::chrome), rgb(0x262628));
    EXPECT_EQ(dark.solidFill(Glass::Surface::popover), rgb(0x2C2C2E));
    EXPECT_EQ(dark.strokeColor(), black.withOpacity(0.5));
    EXPECT_DOUBLE_EQ(dark.wash(Glass::Wash::amber).opacity, 0.07);
    EXPECT_DOUBLE_EQ(dark.wash(Glass::Wash::coral).opacity, 0.07);
    EXPECT_DOUBLE_EQ(standard.wash(Glass::Wash::amber).opacity, 0.16);
    // With increased contrast the stroke takes the same hex as borderChrome in the matching
    // increased-contrast set, in place of translucent black.
    EXPECT_EQ(Glass::make(0.3, Appearance::dark, true).strokeColor().hex(), "#565656");
    EXPECT_EQ(Glass::make(0.3, Appearance::light, true).strokeColor().hex(), "#D2D2D2");
    // The ink fill follows the level in the same way: 0.72 + 0.24 * 0.5 = 0.84.
    EXPECT_EQ(dark.inkFill(), rgb(0x0E0C0A).withOpacity(0.72 + 0.24 * 0.5));
}

} // namespace
} // namespace vellumo::ui
