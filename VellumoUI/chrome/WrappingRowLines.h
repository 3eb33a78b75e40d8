#pragma once

#include <cstddef>
#include <optional>
#include <vector>

// Flows items left to right into lines, like words in a paragraph: a line fills until
// the next item would pass the width limit, and that item starts the next line. Items
// keep their ideal sizes; an item wider than the limit stands alone on its line.
namespace vellumo::ui {

struct WrapItemSize {
    double width = 0;
    double height = 0;
};

struct WrapLine {
    std::vector<std::size_t> indices;
    double width = 0;  // the items' widths with the spacing between neighbours
    double height = 0; // the tallest item's height
    bool operator==(const WrapLine&) const = default;
};

struct WrapPlacement {
    double x = 0;
    double y = 0;
    bool operator==(const WrapPlacement&) const = default;
};

namespace WrappingRow {
// No limit puts everything on one line; an item that brings a line exactly to the limit
// stays on it.
std::vector<WrapLine> lines(const std::vector<WrapItemSize>& items, double spacing, std::optional<double> limit);
// The size the row asks for: the proposed width itself when one is given, else the widest
// line; the lines' heights with the spacing between lines. No items: 0 x 0.
WrapItemSize sizeThatFits(const std::vector<WrapItemSize>& items, double spacing, std::optional<double> proposedWidth);
// Top-left corners within bounds of the width, lines broken for that width, each item
// centred vertically in its line.
std::vector<WrapPlacement> place(const std::vector<WrapItemSize>& items, double spacing, double boundsWidth);
} // namespace WrappingRow

} // namespace vellumo::ui
