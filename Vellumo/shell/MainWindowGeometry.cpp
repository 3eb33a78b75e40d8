#include "shell/MainWindowGeometry.h"

#include <algorithm>

namespace vellumo {

MainWindowGeometry::Size MainWindowGeometry::size(std::optional<Rect> usableArea)
{
    if (!usableArea || usableArea->width <= 0 || usableArea->height <= 0) {
        return preferred;
    }
    return {std::min(usableArea->width, preferred.width), std::min(usableArea->height, preferred.height)};
}

MainWindowGeometry::Rect MainWindowGeometry::centred(Size size, std::optional<Rect> usableArea)
{
    if (!usableArea || usableArea->width <= 0 || usableArea->height <= 0) {
        return {0, 0, size.width, size.height};
    }
    return {usableArea->x + (usableArea->width - size.width) / 2, usableArea->y + (usableArea->height - size.height) / 2,
            size.width, size.height};
}

} // namespace vellumo
