/*
 * Defines the corner radii, line widths, spacing steps and fixed layout sizes as inline constants,
 * usable at compile time and shared by the files that include them.
 */
#pragma once

#include <array>

namespace vellumo::ui {

// Corner radii and line widths, in points.
namespace Radii {
// r6b equals r6 but is a constant of its own, so changing one leaves the other as it is.
inline constexpr double r5 = 5, r6 = 6, r8 = 8, r10 = 10, r12 = 12, r14 = 14, r16 = 16, r18 = 18, r20 = 20, r6b = 6;
inline constexpr double hairlineWidth = 1;
inline constexpr double strokeWidth = 1.5; // dashed borders
inline constexpr std::array<double, 2> dash{4, 3};
} // namespace Radii

// The spacing scale and the fixed layout sizes, in points.
namespace Spacing {
inline constexpr double s0 = 0, s2 = 2, s4 = 4, s6 = 6, s8 = 8, s10 = 10, s12 = 12, s16 = 16, s20 = 20, s24 = 24,
                        s28 = 28, s32 = 32, s40 = 40, s48 = 48, s64 = 64;
// Lists the steps above in ascending order; a new step must be added here by hand and the count
// raised.
inline constexpr std::array<double, 15> scale{s0, s2, s4, s6, s8, s10, s12, s16, s20, s24, s28, s32, s40, s48, s64};

inline constexpr double sidebarWidth = 220;
inline constexpr double railWidth = 230;
inline constexpr double contentWidth = 680;
inline constexpr double controlHeightSmall = 26;
inline constexpr double controlHeightMedium = 32;
inline constexpr double controlHeightLarge = 38;
inline constexpr double tileSize = 54;
// Equals sidebarWidth plus contentWidth, 220 + 680, but is written as a plain number and does not
// follow changes to them.
inline constexpr double windowMinWidth = 900;
inline constexpr double windowMinHeight = 600;
inline constexpr double windowIdealWidth = 1100;
inline constexpr double panelWidth = 320;
inline constexpr double onboardingWidth = 648;
inline constexpr double onboardingBound = 848;
} // namespace Spacing

} // namespace vellumo::ui
