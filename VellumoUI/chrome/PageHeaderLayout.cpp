#include "chrome/PageHeaderLayout.h"

#include <algorithm>

namespace vellumo::ui {

TranscriptHeaderWidthClass TranscriptHeaderWidth::forWidth(double width)
{
    // Comparisons with a width that is not a number are all false: the narrowest class.
    if (width >= 560) return TranscriptHeaderWidthClass::full;
    if (width >= 480) return TranscriptHeaderWidthClass::withoutParticipants;
    if (width >= 420) return TranscriptHeaderWidthClass::stackedDate;
    return TranscriptHeaderWidthClass::actionsCollapsed;
}

namespace MeetingHeaderCollapse {

double expandedHeight(double h)
{
    // Identity block, top inset, gap, control row and bottom inset, added in this order.
    return h + 20 + 12 + controlRowHeight + 16;
}

double collapseDistance(double h) { return h > 0 ? expandedHeight(h) - collapsedHeight : 0; }

double contentInset(bool collapsed, double h) { return collapsed && h > 0 ? expandedHeight(h) - collapsedHeight : 0; }

bool shouldCollapse(bool collapsed, bool allowed, double scrolled, double h)
{
    if (!allowed) return false;
    if (!(h > 0)) return false;
    const double distance = expandedHeight(h) - collapsedHeight;
    if (distance < minimumCollapseDistance) return false;
    const double threshold = collapsed ? distance - hysteresis : distance;
    return scrolled >= threshold;
}

double scrolledDistance(double contentOffsetY, double contentHeight, double containerHeight, double topInset,
                        double bottomInset)
{
    const double range = std::max(contentHeight + topInset + bottomInset - containerHeight, 0.0);
    double distance = contentOffsetY + topInset;
    if (!(distance > 0)) distance = 0;
    return std::min(range, distance);
}

std::optional<double> sideRoom(double width, double groupWidth)
{
    const double room = 0.5 * width - 0.5 * groupWidth - 12;
    if (room >= minimumTitleRoom) return room;
    return std::nullopt;
}

std::optional<double> trailingRoom(double width, double groupWidth)
{
    const double room = width - groupWidth - 12;
    if (room >= minimumTitleRoom) return room;
    return std::nullopt;
}

} // namespace MeetingHeaderCollapse

} // namespace vellumo::ui
