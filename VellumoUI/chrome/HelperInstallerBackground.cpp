#include "chrome/HelperInstallerBackground.h"

#include <cmath>
#include <numbers>

namespace vellumo::ui::HelperInstallerBackground {

Arrow arrow(Point from, Point to)
{
    Arrow result;
    result.from = from;
    result.to = to;
    result.control = {(from.x + to.x) * 0.5, from.y + (to.x - from.x) * -0.18};
    const double back = std::atan2(to.y - result.control.y, to.x - result.control.x) + std::numbers::pi;
    const double spread = std::numbers::pi / 5;
    result.headLeft = {to.x + 16 * std::cos(back - spread), to.y + 16 * std::sin(back - spread)};
    result.headRight = {to.x + 16 * std::cos(back + spread), to.y + 16 * std::sin(back + spread)};
    return result;
}

} // namespace vellumo::ui::HelperInstallerBackground
