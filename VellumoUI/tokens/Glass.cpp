/*
 * Turns a glass level, an appearance and the contrast setting into the colours and material of a
 * translucent surface. The make function normalises these inputs, and the colour methods then read
 * the stored fields. A Glass filled in by hand skips the clamping that tint and inkFill need to
 * keep their opacities in range. When pinned, it has no material, and solidFill gives the opaque
 * colour.
 */
#include "tokens/Glass.h"

#include <cmath>

namespace vellumo::ui {

Glass Glass::make(double level, Appearance appearance, bool increasedContrast)
{
    // A level that is not a number counts as 0, like any level at or below 0.
    double clamped = !(level > 0) ? 0 : (level > 1 ? 1 : level);
    Glass glass;
    glass.isPinned = clamped >= 1 || increasedContrast;
    // Increased contrast overrides the requested level, so tint and inkFill then give their
    // highest opacity.
    glass.level = increasedContrast ? 1 : clamped;
    glass.appearance = appearance;
    glass.increasedContrast = increasedContrast;
    return glass;
}

std::optional<Glass::Material> Glass::material(Surface) const
{
    if (isPinned) {
        return std::nullopt;
    }
    // Both limits are inclusive: 0.34 is still ultraThin, 0.5 is thin and 0.8 is regular.
    if (level <= 0.34) {
        return Material::ultraThin;
    }
    return level <= 0.67 ? Material::thin : Material::regular;
}

Color Glass::tint(Surface surface) const
{
    const bool dark = appearance == Appearance::dark;
    struct Recipe {
        Color light;
        double lightBase, lightSlope;
        Color dark;
        double darkBase, darkSlope;
    };
    // Rows follow the order of Surface, which indexes them through a cast, as it does the fills in
    // solidFill. A new or reordered enumerator needs both tables changed to match.
    static constexpr Recipe recipes[] = {
        {Palette::white, 0.58, 0.38, rgb(0x262628), 0.5, 0.44},
        {Palette::white, 0.62, 0.34, rgb(0x2C2C2E), 0.58, 0.38},
        {Palette::white, 0.68, 0.30, rgb(0x303032), 0.64, 0.32},
    };
    const Recipe& r = recipes[static_cast<int>(surface)];
    // Opacity rises in a straight line with the level: light chrome at 0.5 gets 0.58 + 0.38 * 0.5
    // = 0.77. At level 1 it reaches 0.96, still short of opaque, which is why solidFill is
    // separate.
    return dark ? r.dark.withOpacity(r.darkBase + r.darkSlope * level)
                : r.light.withOpacity(r.lightBase + r.lightSlope * level);
}

Color Glass::solidFill(Surface surface) const
{
    if (appearance == Appearance::light) {
        return Palette::white;
    }
    static constexpr Color fills[] = {rgb(0x262628), rgb(0x2C2C2E), rgb(0x303032)};
    return fills[static_cast<int>(surface)];
}

Color Glass::strokeColor() const
{
    const bool dark = appearance == Appearance::dark;
    if (increasedContrast) {
        return dark ? Colors::dark().borderStrong : Colors::light().borderStrong;
    }
    return black.withOpacity(dark ? 0.5 : 0.09);
}

Color Glass::wash(Wash wash) const
{
    const bool dark = appearance == Appearance::dark;
    if (wash == Wash::amber) {
        return Palette::amber400.withOpacity(dark ? 0.07 : 0.16);
    }
    return Palette::coral500.withOpacity(dark ? 0.07 : 0.1);
}

Color Glass::highlight() const { return white.withOpacity(appearance == Appearance::dark ? 0.12 : 0.45); }

Color Glass::sheen() const { return white.withOpacity(appearance == Appearance::dark ? 0.16 : 0.55); }

Color Glass::inkFill() const
{
    if (appearance == Appearance::dark) {
        return rgb(0x0E0C0A).withOpacity(0.72 + 0.24 * level);
    }
    // Both appearances reach 0.96 at level 1; they differ most at level 0, with 0.78 here and 0.72
    // in dark.
    return rgb(0x18130E).withOpacity(0.78 + 0.18 * level);
}

} // namespace vellumo::ui
