#include "navigation/AskPanelGeometry.h"

#include <algorithm>

namespace vellumo {

AskPanelGeometry::Frame AskPanelGeometry::card(double areaWidth, double pillX, double pillY)
{
    Frame frame;
    frame.width = std::max(0.0, std::min(areaWidth, maximumCardWidth));
    frame.x = std::max(std::min(areaWidth - frame.width, pillX - frame.width / 2), 0.0);
    frame.y = catcherTop(pillY);
    return frame;
}

double AskPanelGeometry::catcherTop(double pillY) { return std::max(pillY - aboveThePill, 0.0); }

} // namespace vellumo
