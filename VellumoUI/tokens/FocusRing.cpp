/*
 * Picks the two inks of a focus ring by measuring contrast. The bands method flattens the face
 * onto an opaque background, then has inkAgainst compare both inks with each side, using ratios
 * built on luminance. Since luminance ignores opacity, translucent colours must be flattened
 * first. The kinds table names a face and a background role for each control, and role turns such
 * names into the colours that bands takes.
 */
#include "tokens/FocusRing.h"

#include <algorithm>
#include <cmath>

namespace vellumo::ui {

namespace {

// Undoes the sRGB transfer curve, a straight line near black and a power curve above it, because
// the luminance weights apply to linear light and not to stored component values.
double linear(std::uint8_t component)
{
    const double c = component / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

std::uint8_t mix(std::uint8_t top, std::uint8_t below, double opacity)
{
    // Rounds to the nearest value: 255 over 0 at opacity 0.5 is 127.5 and becomes 128. The opacity
    // must lie in 0 to 1 for the result to fit a byte, which the clamp in over sees to.
    return static_cast<std::uint8_t>(std::lround(top * opacity + below * (1 - opacity)));
}

} // namespace

double FocusRing::luminance(Color color)
{
    return 0.2126 * linear(color.red) + 0.7152 * linear(color.green) + 0.0722 * linear(color.blue);
}

double FocusRing::contrast(Color first, Color second)
{
    // The 0.05 keeps the divisor above zero for black, so white against black is 1.05 / 0.05 = 21.
    const double a = luminance(first) + 0.05;
    const double b = luminance(second) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

Color FocusRing::over(Color top, Color below)
{
    const double opacity = std::clamp(top.opacity, 0.0, 1.0);
    return {mix(top.red, below.red, opacity), mix(top.green, below.green, opacity), mix(top.blue, below.blue, opacity), 1};
}

Color FocusRing::inkAgainst(Color colour)
{
    const Color opaque = colour.withOpacity(1);
    // A tie goes to the dark ink.
    return contrast(darkInk, opaque) >= contrast(lightInk, opaque) ? darkInk : lightInk;
}

FocusRing::Bands FocusRing::bands(Color face, Color background)
{
    const Color ground = background.withOpacity(1);
    // A face of opacity 0 mixes to the ground itself, so both bands then get the same ink.
    return {inkAgainst(over(face, ground)), inkAgainst(ground)};
}

const std::array<FocusRing::Kind, 22>& FocusRing::kinds()
{
    // The row count is part of the type, so a new row needs the 22 raised here and in the header.
    // A removed row without that change would leave an entry with empty names at the end.
    static const std::array<Kind, 22> table{{
        {"primary button", "accent", "bgSurface"},
        {"hero button", "heroFill", "bgSurface"},
        {"amber button", "highlight", "bgSurface"},
        {"secondary button", "bgSurface", "canvasFlat"},
        {"ghost button", "clear", "bgSurface"},
        {"destructive button", "bgSurface", "bgSurface"},
        {"plain icon button", "clear", "bgChrome"},
        {"active icon button", "bgSelected", "bgSurface"},
        {"card icon button", "bgSurface", "canvasFlat"},
        {"accent icon button", "accent", "bgSurface"},
        {"amber icon button", "highlightHover", "bgSurface"},
        {"icon button on the hero", "heroRule", "heroFill"},
        {"navigation row", "clear", "bgChrome"},
        {"current navigation row", "bgSelected", "bgChrome"},
        {"switch on", "counter", "bgSurface"},
        {"amber switch on", "highlight", "bgSurface"},
        {"switch off", "controlTrack", "bgSurface"},
        {"segment", "bgSurface", "bgSunken"},
        {"choice card", "clear", "bgSurface"},
        {"chosen choice card", "clear", "highlightTrack"},
        {"menu item", "bgHover", "bgRaised"},
        {"list row or link", "clear", "bgSurface"},
    }};
    return table;
}

Color FocusRing::role(const Colors& colors, std::string_view name)
{
    if (name == "clear")
        return clear;
    for (const auto& entry : colors.roles())
        if (entry.name == name)
            return entry.color;
    // A misspelt role name in the table ends up here as white and raises no error.
    return white;
}

} // namespace vellumo::ui
