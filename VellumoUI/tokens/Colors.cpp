#include "Colors.h"

namespace vellumo::ui {

std::string_view toString(Appearance appearance) { return appearance == Appearance::dark ? "dark" : "light"; }

const Colors& Colors::light()
{
    static const Colors colors = [] {
        Colors c;
        c.canvasStops = {{Palette::paper, 0}, {Palette::paperShade, 0.55}, {Palette::paperDeep, 1}};
        c.canvasStart = {0.25, 0.07};
        c.canvasEnd = {0.75, 0.93};
#define VELLUMO_LIGHT(name, light, dark) c.name = light;
        VELLUMO_COLOR_ROLES(VELLUMO_LIGHT)
#undef VELLUMO_LIGHT
        c.appearance = Appearance::light;
        return c;
    }();
    return colors;
}

const Colors& Colors::dark()
{
    static const Colors colors = [] {
        Colors c;
        c.canvasStops = {{Palette::nightCanvasTop, 0}, {Palette::nightCanvas, 1}};
        c.canvasStart = {0.25, 0.07};
        c.canvasEnd = {0.75, 0.93};
#define VELLUMO_DARK(name, light, dark) c.name = dark;
        VELLUMO_COLOR_ROLES(VELLUMO_DARK)
#undef VELLUMO_DARK
        c.appearance = Appearance::dark;
        return c;
    }();
    return colors;
}

Colors Colors::increasedContrast() const
{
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
    return {
#define VELLUMO_ROLE(name, light, dark) {#name, name},
        VELLUMO_COLOR_ROLES(VELLUMO_ROLE)
#undef VELLUMO_ROLE
    };
}

} // namespace vellumo::ui
