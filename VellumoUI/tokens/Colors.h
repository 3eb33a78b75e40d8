/*
 * Defines the table of colour roles and the struct generated from it. Each table entry holds a
 * role's name, its light value and its dark value, and the macro passed as X decides what the
 * entry turns into: a field of Colors here, an assignment when a set is built, a name and colour
 * pair when the roles are listed. One new entry therefore reaches all three places, and the
 * defaulted comparison too. The canvas gradient lies outside the table and is set by hand.
 */
#pragma once

#include "tokens/Palette.h"

#include <string_view>
#include <vector>

namespace vellumo::ui {

// Picks the light or the dark column of the table. A finished set remembers its appearance,
// because increasedContrast() needs it to choose the matching replacements; increased contrast is
// a derived set, not a third value here.
enum class Appearance { light, dark };
// Returns "dark" or "light" as a view of a string literal, so the result can be kept without
// copying.
std::string_view toString(Appearance appearance);

// The colour roles, each with its light and its dark value.
#define VELLUMO_COLOR_ROLES(X)                                                                  \
    X(canvasFlat, Palette::paperDeep, Palette::nightCanvas)                                     \
    X(bgApp, Palette::white, Palette::nightApp)                                                 \
    X(bgSurface, Palette::white, Palette::nightSurface)                                         \
    X(bgRaised, Palette::white, Palette::nightRaised)                                           \
    X(bgSunken, Palette::grey50, Palette::nightSunken)                                          \
    X(bgTint, Palette::paperLight, Palette::nightTint)                                          \
    X(bgHover, Palette::grey50, Palette::nightHover)                                            \
    X(bgActive, Palette::grey100, Palette::nightActive)                                         \
    X(bgSelected, Palette::amber100, Palette::nightSelected)                                    \
    X(bgOverlay, Palette::grey800.withOpacity(0.36), black.withOpacity(0.55))                   \
    X(bgChrome, Palette::paper, Palette::nightCanvas)                                           \
    X(textPrimary, Palette::grey800, Palette::nightText)                                        \
    X(textSecondary, Palette::grey600, Palette::nightTextSecondary)                             \
    X(textTertiary, Palette::grey500, Palette::nightTextTertiary)                               \
    X(textDisabled, Palette::grey400, Palette::nightTextDisabled)                               \
    X(textInverse, Palette::white, Palette::white)                                              \
    X(textOnAccent, Palette::white, Palette::white)                                             \
    X(textOnAmber, Palette::grey800, Palette::grey900)                                          \
    X(textLink, Palette::coral600, Palette::coral300)                                           \
    X(textLinkHover, Palette::coral700, Palette::coral200)                                      \
    X(supportInk, Palette::grey700, Palette::nightTextSecondary)                                \
    X(borderHairline, Palette::paperRule, Palette::nightHairline)                               \
    X(borderDefault, Palette::grey200, Palette::nightBorder)                                    \
    X(borderStrong, Palette::grey300, Palette::nightBorderStrong)                               \
    X(borderDashed, Palette::amber400, Palette::amber500)                                       \
    X(borderFocus, Palette::coral500, Palette::coral500)                                        \
    X(borderChrome, Palette::paperShade, Palette::nightHairline)                                \
    X(borderRule, Palette::grey800, Palette::nightTextTertiary)                                 \
    X(accent, Palette::coral500, Palette::coral400)                                             \
    X(accentHover, Palette::coral600, Palette::coral300)                                        \
    X(accentActive, Palette::coral700, Palette::coral500)                                       \
    X(accentTint, Palette::coral50, Palette::nightAccentTint)                                   \
    X(accentSoft, Palette::coral100, Palette::nightAccentSoft)                                  \
    X(highlight, Palette::amber400, Palette::amber400)                                          \
    X(highlightHover, Palette::amber500, Palette::amber500)                                     \
    X(highlightTint, Palette::amber100, Palette::nightHighlightTint)                            \
    X(highlightTrack, Palette::amber50, Palette::nightHighlightTrack)                           \
    X(counter, Palette::teal700, Palette::teal300)                                              \
    X(counterSoft, Palette::teal300, Palette::teal500)                                          \
    X(counterTint, Palette::teal50, Palette::nightTealTint)                                     \
    X(statusRecording, Palette::coral500, Palette::coral500)                                    \
    X(statusRecordingTint, Palette::coral50, Palette::coral50)                                  \
    X(statusDone, Palette::green, Palette::nightGreen)                                          \
    X(statusDoneTint, Palette::greenTint, Palette::nightGreenTint)                              \
    X(statusPending, Palette::grey500, Palette::nightTextTertiary)                              \
    X(statusPendingTint, Palette::grey100, Palette::nightNeutralTint)                           \
    X(statusFailed, Palette::red, Palette::nightRed)                                            \
    X(statusFailedTint, Palette::redTint, Palette::nightRedTint)                                \
    X(statusCancelled, Palette::grey400, Palette::nightTextDisabled)                            \
    X(statusCancelledTint, Palette::grey100, Palette::nightCancelledTint)                       \
    X(machineInk, Palette::teal700, Palette::teal300)                                           \
    X(machineTint, Palette::teal50, Palette::nightTealTint)                                     \
    X(machineBorder, Palette::teal100, Palette::nightTealBorder)                                \
    X(focusRing, Palette::grey900, Palette::white)                                              \
    X(heroFill, Palette::coral500, Palette::coral600)                                           \
    X(heroOn, Palette::white, Palette::white)                                                   \
    X(heroMuted, white.withOpacity(0.78), white.withOpacity(0.78))                              \
    X(heroRule, white.withOpacity(0.22), white.withOpacity(0.22))                               \
    X(heroWaveStrong, Palette::white, Palette::white)                                           \
    X(heroWaveDeep, Palette::coral700, Palette::coral700)                                       \
    X(controlTrack, Palette::grey200, Palette::nightBorder)                                     \
    X(warningInk, Palette::amber600, Palette::amber600)                                         \
    X(warningBorder, Palette::amber200, Palette::amber200)                                      \
    X(errorBorder, Palette::redTint, Palette::nightRedTint)                                     \
    X(dashedFill, Palette::cream, Palette::nightTint)

// The two canvas points use coordinates between 0 and 1: (0.25, 0.07) and (0.75, 0.93). They add
// up to (1, 1), so the line between them runs through the middle, (0.5, 0.5).
struct UnitPoint {
    double x = 0, y = 0;
    bool operator==(const UnitPoint&) const = default;
};

// The colour roles of one appearance.
struct Colors {
    // The number of stops depends on the appearance: light has three, at 0, 0.55 and 1, and dark
    // has two, at 0 and 1. Code that reads them must go by the vector's size. A
    // default-constructed set has none.
    std::vector<GradientStop> canvasStops;
    // Both appearances get the same start and end; only the stops differ.
    UnitPoint canvasStart;
    UnitPoint canvasEnd;
// Keeps only the name of each entry and ignores both values, so the entry for canvasFlat becomes
// `Color canvasFlat;`. A field starts as Color's default, opaque black, until a set is built. This
// helper is undefined again right after use, while the role table stays defined because the
// implementation expands it twice more.
#define VELLUMO_COLOR_FIELD(name, light, dark) Color name;
    // The order of the table is the order of the fields, and so also the order in which roles()
    // lists them.
    VELLUMO_COLOR_ROLES(VELLUMO_COLOR_FIELD)
#undef VELLUMO_COLOR_FIELD
    Appearance appearance = Appearance::light;

    // Both accessors return a reference to a shared constant set that is built on first use and
    // lasts until the program ends. Callers may hold on to the reference, and take a copy when
    // they need changed colours.
    static const Colors& light();
    static const Colors& dark();
    // This set with the six roles that increased contrast strengthens.
    Colors increasedContrast() const;

    // Every role by name, in declaration order (for the QML bridge and tests).
    struct Role {
        // Views the role's name as spelled in the table, a literal that outlives both the list and
        // the set it came from.
        std::string_view name;
        // A copy, so the list stays usable after the set is gone.
        Color color;
    };
    // Builds a new vector on each call, so a caller that looks up many roles does better to keep
    // the result. The canvas stops, its two points and the appearance are not in the list.
    std::vector<Role> roles() const;

    // Compares the canvas, the roles and the appearance, so a light and a dark set are unequal
    // even where their colours agree.
    bool operator==(const Colors&) const = default;
};

} // namespace vellumo::ui
