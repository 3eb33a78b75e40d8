#include "chrome/ShellMetrics.h"

#include "chrome/PageHeaderLayout.h"

namespace vellumo::ui::ShellMetrics {

std::optional<RailVisibility> railVisibilityNamed(std::string_view name)
{
    if (name == "automatic") return RailVisibility::automatic;
    if (name == "hidden") return RailVisibility::hidden;
    return std::nullopt;
}

bool isInset(double canvasInset) { return canvasInset > 0; }

double cornerRadius(double canvasInset) { return isInset(canvasInset) ? 16 : 0; }

double windowWidth(double shellWidth, double canvasInset) { return shellWidth + 2 * canvasInset; }

bool showsRail(RailVisibility visibility, double shellWidth, double canvasInset)
{
    return visibility == RailVisibility::automatic && windowWidth(shellWidth, canvasInset) >= railBreakpoint;
}

double scrollOffset(double contentOffsetY, double contentHeight, double containerHeight, double topInset,
                    double bottomInset)
{
    return MeetingHeaderCollapse::scrolledDistance(contentOffsetY, contentHeight, containerHeight, topInset, bottomInset);
}

} // namespace vellumo::ui::ShellMetrics
