/*
 * Fills the light and dark colour sets from the role table and hands each out as one shared
 * object. A stronger-contrast set is derived as a copy, and the roles can be listed by name.
 */
#include "tokens/Colors.h"

namespace vellumo::ui {

std::string_view toString(Appearance appearance) { return appearance == Appearance::dark ? "dark" : "light"; }

namespace {

Colors build(Appearance appearance)
{
    const bool dark = appearance == Appearance::dark;
    Colors c;
    c.canvasStops = dark ? std::vector<GradientStop>{{Palette::nightCanvasTop, 0}, {Palette::nightCanvas, 1}}
                         : std::vector<GradientStop>{{Palette::paper, 0}, {Palette::paperShade, 0.55}, {Palette::paperDeep, 1}};
    c.canvasStart = {0.25, 0.07};
    c.canvasEnd = {0.75, 0.93};
// Expands to one assignment per role, so a new table entry is filled in without a change here.
#define VELLUMO_ROLE_VALUE(name, light, darkValue) c.name = dark ? (darkValue) : (light);
    VELLUMO_COLOR_ROLES(VELLUMO_ROLE_VALUE)
#undef VELLUMO_ROLE_VALUE
    c.appearance = appearance;
    return c;
}

} // namespace

const Colors& Colors::light()
{
    // Built on the first call, once even with several threads, and alive until the program ends.
    static const Colors colors = build(Appearance::light);
    return colors;
}

const Colors& Colors::dark()
{
    static const Colors colors = build(Appearance::dark);
    return colors;
}

Colors Colors::increasedContrast() const
{
    // Works on a copy, leaving the shared set as it was.
    Colors c = *this;
    const bool dark = appearance == Appearance::dark;
    c.textSecondary = dark ? Palette::nightContrastText : Palette::grey750;
    c.textTertiary = dark ? Palette::nightContrastTextTertiary : Palette::grey700;
    c.supportInk = dark ? Palette::nightContrastText : Palette::grey750;
    c.borderHairline = dark ? Palette::nightContrastHairline : Palette::grey300;
    c.borderDefault = dark ? Palette::nightContrastBorder : Palette::grey400;
    c.borderChrome = borderStrong;
    return c;
}

std::vector<Colors::Role> Colors::roles() const
{
    // The names are string literals, so their views outlive this object; the colours are copies.
    return {
#define VELLUMO_ROLE(name, light, dark) {#name, name},
        VELLUMO_COLOR_ROLES(VELLUMO_ROLE)
#undef VELLUMO_ROLE
    };
}

} // namespace vellumo::ui
