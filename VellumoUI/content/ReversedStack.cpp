/*
 * Measures and places a row of children laid out from last to first, with size and place relying
 * on the same widths and spacing.
 */
#include "content/ReversedStack.h"

#include <algorithm>

namespace vellumo::ui {

ReversedStack::Size ReversedStack::size(const std::vector<Size>& idealSizes, double spacing)
{
    // Without this return, the unsigned size() - 1 below would wrap round to a huge gap count.
    if (idealSizes.empty())
        return {};
    Size out;
    for (const Size& child : idealSizes) {
        out.width += child.width;
        out.height = std::max(out.height, child.height);
    }
    out.width += spacing * static_cast<double>(idealSizes.size() - 1);
    return out;
}

std::vector<ReversedStack::Point> ReversedStack::place(const Bounds& bounds, const std::vector<Size>& idealSizes,
                                                       double spacing)
{
    std::vector<Point> origins(idealSizes.size());
    const double middle = bounds.y + bounds.height / 2;
    double x = bounds.x;
    // Walks backwards but writes by index, so the result keeps declared order: widths 10 and 20
    // with spacing 5 from x 0 give origins at 25 and 0.
    for (std::size_t i = idealSizes.size(); i-- > 0;) {
        origins[i] = {x, middle - idealSizes[i].height / 2};
        x += idealSizes[i].width + spacing;
    }
    return origins;
}

} // namespace vellumo::ui
