/*
 * Sizes a sheet from its content, or scales fixed bounds down evenly to fit the container.
 */
#include "content/ModalSurface.h"

#include <algorithm>

namespace vellumo::ui {

ModalSurface::Size ModalSurface::panelSize(double width, const std::optional<Size>& bounds, Size container,
                                           double contentHeight)
{
    if (!bounds || bounds->width <= 0 || bounds->height <= 0)
        return {width, contentHeight};
    const double offeredWidth = std::max(0.0, std::min(container.width - 2 * boundedMargin, bounds->width));
    const double offeredHeight = std::max(0.0, std::min(container.height - 2 * boundedMargin, bounds->height));
    // The tighter side decides: bounds of 800 by 600 in an 852 by 352 container are offered 800 by
    // 300, so the scale is 0.5 and the panel 400 by 300.
    const double scale = std::min(offeredWidth / bounds->width, offeredHeight / bounds->height);
    return {bounds->width * scale, bounds->height * scale};
}

} // namespace vellumo::ui
