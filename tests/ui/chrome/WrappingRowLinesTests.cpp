#include "chrome/WrappingRowLines.h"

#include <gtest/gtest.h>

namespace vellumo::ui {
namespace {

using namespace WrappingRow;

std::vector<std::vector<std::size_t>> indices(const std::vector<WrapLine>& lines)
{
    std::vector<std::vector<std::size_t>> result;
    for (const auto& line : lines) result.push_back(line.indices);
    return result;
}

TEST(WrappingRow, BreaksOnlyWhenTheNextItemWouldPassTheLimit)
{
    const std::vector<WrapItemSize> three{{40, 20}, {40, 20}, {40, 20}};
    struct Case {
        std::vector<WrapItemSize> items;
        std::optional<double> limit;
        std::vector<std::vector<std::size_t>> lines;
        std::vector<double> widths;
    };
    const std::vector<Case> cases{
        {{}, 100, {}, {}},
        {three, 136, {{0, 1, 2}}, {136}},           // exactly the limit stays on the line
        {three, 135, {{0, 1}, {2}}, {88, 40}},
        {three, std::nullopt, {{0, 1, 2}}, {136}},  // no limit: one line
        {three, 10, {{0}, {1}, {2}}, {40, 40, 40}}, // each alone, wider than the limit
        {{{200, 10}}, 100, {{0}}, {200}},
        {{{30, 10}, {200, 10}, {30, 10}}, 100, {{0}, {1}, {2}}, {30, 200, 30}},
        {{{30, 10}, {30, 10}, {200, 10}, {10, 10}}, 100, {{0, 1}, {2}, {3}}, {68, 200, 10}},
        {{{0, 5}, {0, 5}}, 0, {{0}, {1}}, {0, 0}}, // zero-wide items still take the spacing
    };
    for (const Case& c : cases) {
        const auto broken = lines(c.items, 8, c.limit);
        EXPECT_EQ(indices(broken), c.lines) << c.items.size() << " items";
        std::vector<double> widths;
        for (const auto& line : broken) widths.push_back(line.width);
        EXPECT_EQ(widths, c.widths);
    }
}

TEST(WrappingRow, SizeIsTheProposedWidthAndTheStackedLines)
{
    const std::vector<WrapItemSize> three{{40, 20}, {40, 12}, {40, 30}};
    struct Case {
        std::vector<WrapItemSize> items;
        std::optional<double> proposed;
        double width, height;
    };
    const std::vector<Case> cases{
        {{}, 300, 0, 0},
        {{}, std::nullopt, 0, 0},
        {three, std::nullopt, 136, 30},
        {three, 136, 136, 30},
        {three, 135, 135, 20 + 8 + 30},
        {three, 40, 40, 20 + 8 + 12 + 8 + 30},
        {{{200, 10}}, 100, 100, 10}, // the proposed width is reported, not the wider line
    };
    for (const Case& c : cases) {
        const auto size = sizeThatFits(c.items, 8, c.proposed);
        EXPECT_DOUBLE_EQ(size.width, c.width);
        EXPECT_DOUBLE_EQ(size.height, c.height);
    }
}

TEST(WrappingRow, PlacesLinesFromTheTopLeftWithItemsCentredInTheirLine)
{
    const std::vector<WrapItemSize> items{{40, 10}, {40, 30}, {50, 20}, {10, 10}};
    // In 100: [0 1] [2 3]; line heights 30 and 20.
    const std::vector<WrapPlacement> expected{{0, 10}, {48, 0}, {0, 38}, {58, 43}};
    EXPECT_EQ(place(items, 8, 100), expected);
    // Placed in wider bounds than it was sized for, the row breaks for the bounds.
    const std::vector<WrapPlacement> wide{{0, 10}, {48, 0}, {96, 5}, {154, 10}};
    EXPECT_EQ(place(items, 8, 400), wide);
    EXPECT_TRUE(place({}, 8, 100).empty());
}

} // namespace
} // namespace vellumo::ui
