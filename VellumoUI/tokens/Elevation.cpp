/*
 * Builds the light and dark sets of shadows and halos on first use and returns references to those
 * same objects afterwards. Both fill in the drag, shell, sheet and halo entries and leave the
 * other shadows empty; the dark set takes black at higher opacities for its shadows.
 */
#include "tokens/Elevation.h"

namespace vellumo::ui {

const Shadow& Shadow::none()
{
    static const Shadow shadow{};
    return shadow;
}

const Elevation& Elevation::light()
{
    static const Elevation set = [] {
        const Shadow& none = Shadow::none();
        // The braces follow the member order of Elevation, eight shadows and then two halos, so a
        // member added or moved there needs this list and the one in dark() changed too.
        Elevation e{none, none, none, {}, {}, {}, none, none, {}, {}};
        e.drag = {Palette::paperShadow.withOpacity(0.14), 12, 0, 10};
        e.shell = {Palette::paperShadow.withOpacity(0.13), 17, 0, 10};
        e.sheet = {Palette::paperShadow.withOpacity(0.1), 14, 0, -7};
        e.haloInner = {10, Palette::coral500.withOpacity(0.07)};
        e.haloOuter = {12, Palette::coral500.withOpacity(0.035)};
        return e;
    }();
    return set;
}

const Elevation& Elevation::dark()
{
    static const Elevation set = [] {
        const Shadow& none = Shadow::none();
        Elevation e{none, none, none, {}, {}, {}, none, none, {}, {}};
        e.drag = {black.withOpacity(0.6), 12, 0, 10};
        e.shell = {black.withOpacity(0.6), 17, 0, 10};
        e.sheet = {black.withOpacity(0.5), 14, 0, -7};
        e.haloInner = {10, Palette::coral400.withOpacity(0.084)};
        e.haloOuter = {12, Palette::coral400.withOpacity(0.042)};
        return e;
    }();
    return set;
}

} // namespace vellumo::ui
