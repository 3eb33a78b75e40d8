#pragma once

#include "tokens/Color.h"

#include <array>

namespace vellumo::ui {

struct GradientStop {
    Color color;
    double location = 0;
    bool operator==(const GradientStop&) const = default;
};

// The 78 named colours every colour role is built from.
namespace Palette {
inline constexpr Color coral50 = rgb(0xFEF1EC), coral100 = rgb(0xFDDCD0), coral200 = rgb(0xFABFA9),
                       coral300 = rgb(0xF79F89), coral400 = rgb(0xF58B6A), coral500 = rgb(0xF3764A),
                       coral600 = rgb(0xDD5C2F), coral700 = rgb(0xB5502E);
inline constexpr Color amber50 = rgb(0xFFFBEC), amber100 = rgb(0xFFF6D6), amber200 = rgb(0xFFED8A),
                       amber300 = rgb(0xFFE595), amber400 = rgb(0xFFD166), amber500 = rgb(0xE8B830),
                       amber600 = rgb(0xC7AC49);
inline constexpr Color paper = rgb(0xF7F3EA), paperDeep = rgb(0xF1EBDC), paperShade = rgb(0xE9E1CE),
                       paperLight = rgb(0xFBF8F2), paperRule = rgb(0xEAE6DD), paperShadow = rgb(0x3C3426);
inline constexpr Color teal50 = rgb(0xE9F4F5), teal100 = rgb(0xCFE6E8), teal300 = rgb(0x8FBDC1),
                       teal500 = rgb(0x22838C), teal700 = rgb(0x0B656C);
inline constexpr Color white = rgb(0xFFFFFF), grey50 = rgb(0xFAFAFA), grey100 = rgb(0xF5F5F5), grey200 = rgb(0xE4E4E4),
                       grey300 = rgb(0xD2D2D2), grey400 = rgb(0xBDBDBD), grey500 = rgb(0x9E9E9E), grey600 = rgb(0x828282),
                       grey700 = rgb(0x616161), grey750 = rgb(0x4F4F4F), grey800 = rgb(0x333333), grey900 = rgb(0x1F1F1F);
inline constexpr Color cream = rgb(0xFFFCF4), ink = rgb(0x2A2724), umber = rgb(0x502D19), green = rgb(0x5AB98C),
                       greenTint = rgb(0xE3F5EC), red = rgb(0xE05C4B), redTint = rgb(0xFBE6E3);
inline constexpr Color nightCanvasTop = rgb(0x232120), nightCanvas = rgb(0x1A1817), nightApp = rgb(0x232323),
                       nightSurface = rgb(0x2A2A2A), nightRaised = rgb(0x323232), nightSunken = rgb(0x1E1E1E),
                       nightTint = rgb(0x252321), nightHover = rgb(0x3B3733), nightActive = rgb(0x454039),
                       nightSelected = rgb(0x48331F), nightText = rgb(0xF2F2F2), nightTextSecondary = rgb(0xB0B0B0),
                       nightTextTertiary = rgb(0x8E8E8E), nightTextDisabled = rgb(0x6A6A6A),
                       nightHairline = rgb(0x363432), nightBorder = rgb(0x454545), nightBorderStrong = rgb(0x565656),
                       nightAccentTint = rgb(0x3A241C), nightAccentSoft = rgb(0x4A2C21),
                       nightHighlightTint = rgb(0x553B23), nightHighlightTrack = rgb(0x3E2C1B),
                       nightTealTint = rgb(0x17302F), nightGreen = rgb(0x6FCB9F), nightGreenTint = rgb(0x1E3529),
                       nightRed = rgb(0xEE7C6B), nightRedTint = rgb(0x3A211D), nightNeutralTint = rgb(0x333333),
                       nightCancelledTint = rgb(0x2F2F2F), nightTealBorder = rgb(0x2A4A4C);
inline constexpr Color nightContrastText = rgb(0xDADADA), nightContrastTextTertiary = rgb(0xC0C0C0),
                       nightContrastBorder = rgb(0x6A6A6A), nightContrastHairline = rgb(0x555555);

// Colours of the drawn marks (app icon, app mark, Helper badge).
inline constexpr std::array<GradientStop, 3> artworkAmberStops{{{amber300, 0}, {amber400, 0.48}, {amber500, 1}}};
inline constexpr std::array<GradientStop, 3> artworkCanvasStops{{{paper, 0}, {paperShade, 0.55}, {paperDeep, 1}}};
inline constexpr Color artworkLineInk = ink, artworkLineAccent = coral600, artworkBadgeAccent = coral600,
                       artworkBadgeLight = white, artworkBadgeEdge = white, artworkInstallerAccent = coral600;
inline constexpr Color artworkShadowStrong = umber.withOpacity(0.22), artworkShadowSoft = umber.withOpacity(0.16);
} // namespace Palette

} // namespace vellumo::ui
