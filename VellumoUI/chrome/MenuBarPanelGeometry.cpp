#include "chrome/MenuBarPanelGeometry.h"

#include <algorithm>

namespace vellumo::ui {

namespace MenuBarPanelGeometry {

double fittedHeight(double fittingHeight, double availableHeight)
{
    return std::min(std::max(fittingHeight, 1.0), std::max(availableHeight, 1.0));
}

double originX(const PanelRect& item, double panelWidth, const PanelRect& screen)
{
    if (panelWidth >= screen.width) return screen.minX();
    double x = item.midX() + defaultTailInset - panelWidth;
    if (x < screen.minX()) x = screen.minX();
    // The right edge is applied last.
    if (x > screen.maxX() - panelWidth) x = screen.maxX() - panelWidth;
    return x;
}

double tailInset(double panelRightEdge, double itemCentreX, double panelWidth)
{
    if (panelWidth - tailMargin < tailMargin) return panelWidth / 2;
    return std::clamp(panelRightEdge - itemCentreX, tailMargin, panelWidth - tailMargin);
}

PanelRect frame(const PanelRect& item, double panelWidth, double panelHeight, const PanelRect& screen)
{
    const double x = originX(item, panelWidth, screen);
    // Top edge on the icon's bottom edge; when that runs past the screen's bottom, the
    // panel's bottom edge on the icon's top edge instead.
    double y = item.maxY();
    if (y + panelHeight > screen.maxY()) y = item.minY() - panelHeight;
    if (panelHeight >= screen.height) {
        y = screen.minY();
    } else {
        if (y < screen.minY()) y = screen.minY();
        if (y > screen.maxY() - panelHeight) y = screen.maxY() - panelHeight;
    }
    return {x, y, panelWidth, panelHeight};
}

} // namespace MenuBarPanelGeometry

namespace MenuBarPanelAnchor {

std::optional<MenuBarPanelAlignment> alignmentNamed(std::string_view name)
{
    if (name == "leading") return MenuBarPanelAlignment::leading;
    if (name == "trailing") return MenuBarPanelAlignment::trailing;
    return std::nullopt;
}

double tailCentreInset(std::optional<double> hostInset, double notchOffset)
{
    return hostInset ? *hostInset : notchOffset + tailBeyondNotch;
}

bool isLeading(MenuBarPanelAlignment alignment, bool rightToLeft)
{
    return (alignment == MenuBarPanelAlignment::leading) != rightToLeft;
}

double tailCentreX(double width, double inset, bool isLeading, bool rightToLeft)
{
    const double unmirrored = isLeading ? inset : width - inset;
    return rightToLeft ? width - unmirrored : unmirrored;
}

double unitX(double inset, double width, bool fromLeft)
{
    if (!(width > 0)) return 0;
    return fromLeft ? inset / width : 1 - inset / width;
}

} // namespace MenuBarPanelAnchor

} // namespace vellumo::ui
