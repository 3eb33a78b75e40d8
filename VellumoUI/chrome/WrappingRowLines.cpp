#include "chrome/WrappingRowLines.h"

namespace vellumo::ui::WrappingRow {

std::vector<WrapLine> lines(const std::vector<WrapItemSize>& items, double spacing, std::optional<double> limit)
{
    std::vector<WrapLine> result;
    if (items.empty()) return result;
    WrapLine current;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const WrapItemSize& item = items[i];
        if (!current.indices.empty() && limit && current.width + spacing + item.width > *limit) {
            result.push_back(std::move(current));
            current = WrapLine{};
            current.width = item.width;
        } else if (!current.indices.empty()) {
            current.width += spacing + item.width;
        } else {
            current.width = item.width;
        }
        current.indices.push_back(i);
        if (item.height > current.height) current.height = item.height;
    }
    result.push_back(std::move(current));
    return result;
}

WrapItemSize sizeThatFits(const std::vector<WrapItemSize>& items, double spacing, std::optional<double> proposedWidth)
{
    const auto broken = lines(items, spacing, proposedWidth);
    if (broken.empty()) return {};
    WrapItemSize size;
    double widest = 0;
    for (const auto& line : broken) {
        if (line.width > widest) widest = line.width;
        size.height += line.height;
    }
    size.height += spacing * static_cast<double>(broken.size() - 1);
    size.width = proposedWidth ? *proposedWidth : widest;
    return size;
}

std::vector<WrapPlacement> place(const std::vector<WrapItemSize>& items, double spacing, double boundsWidth)
{
    std::vector<WrapPlacement> placements(items.size());
    double y = 0;
    for (const auto& line : lines(items, spacing, boundsWidth)) {
        double x = 0;
        for (std::size_t index : line.indices) {
            const WrapItemSize& item = items[index];
            placements[index] = {x, y + (line.height - item.height) * 0.5};
            x += item.width + spacing;
        }
        y += line.height + spacing;
    }
    return placements;
}

} // namespace vellumo::ui::WrappingRow
