/*
 * Checks the layout arithmetic of segmented controls, select lists and the shimmer band, and when
 * an inline edit yields text to commit. Most tests walk a table of inputs and expected values
 * through static functions, with no widget created. The segmented tests follow one path: a minimum
 * width becomes an equal share, the share goes into a list of candidate layouts, one candidate is
 * chosen by ideal width, and its rule sets the final segment widths.
 */
#include "tokens/ControlGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vellumo::ui {
namespace {

TEST(SegmentedGeometry, EqualSegmentsFillTheMinimumWidthExactly)
{
    struct Case {
        std::ptrdiff_t count;
        double total;
        double segment;
    };
    // The share is the total less 6 of padding and 2 per gap, divided by the count: (340 - 6 - 2)
    // / 2 = 166 and (340 - 6 - 4) / 3 = 110. No segments, no room left or a NaN total gives 0,
    // never a negative or NaN width.
    const std::vector<Case> cases{
        {2, 340, 166}, {3, 340, 110}, {1, 100, 94}, {0, 340, 0}, {-1, 340, 0}, {2, 0, 0}, {4, 10, 0},
        {2, std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(SegmentedGeometry::segmentWidth(c.count, c.total), c.segment) << c.count << " " << c.total;
        // A share of 0 has no track to rebuild, and skipping it also keeps the count of -1 away
        // from the cast to size_t.
        if (c.segment > 0) {
            EXPECT_DOUBLE_EQ(SegmentedGeometry::trackWidth(std::vector<double>(static_cast<std::size_t>(c.count), c.segment)), c.total);
        }
    }
    EXPECT_DOUBLE_EQ(SegmentedGeometry::trackWidth({}), 6);
}

// Side padding is 12 + 12, so 50 of text gives 74. An icon or badge adds its own width plus a gap
// of 6; icon width 0 and badge width -1 mean the part is absent. A badge is its text plus 12, but
// at least 16, which is why 2 gives 16 and 30 gives 42.
TEST(SegmentedGeometry, ContentIsPaddingPlusThePartsPresent)
{
    EXPECT_DOUBLE_EQ(SegmentedGeometry::contentWidth(0, 50, -1), 74);
    EXPECT_DOUBLE_EQ(SegmentedGeometry::contentWidth(14, 50, -1), 94);
    EXPECT_DOUBLE_EQ(SegmentedGeometry::contentWidth(0, 50, 16), 96);
    EXPECT_DOUBLE_EQ(SegmentedGeometry::contentWidth(12, 50, 20), 12 + 12 + 6 + 50 + 6 + 20 + 12);
    EXPECT_DOUBLE_EQ(SegmentedGeometry::badgeWidth(2), 16);
    EXPECT_DOUBLE_EQ(SegmentedGeometry::badgeWidth(30), 42);
}

TEST(SegmentedGeometry, TheFirstLayoutThatFitsIsShownAndTheLastWhenNoneDoes)
{
    // Without a minimum, the icons are dropped before any segment has to shrink.
    const auto withoutMinimum = SegmentedGeometry::candidates(std::nullopt, 3);
    ASSERT_EQ(withoutMinimum.size(), 3u);
    EXPECT_TRUE(withoutMinimum[0].showsIcons);
    EXPECT_FALSE(withoutMinimum[1].showsIcons);
    EXPECT_EQ(withoutMinimum[1].rule, SegmentedGeometry::Rule::natural);
    EXPECT_EQ(withoutMinimum[2].rule, SegmentedGeometry::Rule::shrinking);
    EXPECT_FALSE(withoutMinimum[2].showsIcons);

    // With a minimum, equal segments come first and the shrinking fallback keeps its icons.
    const auto withMinimum = SegmentedGeometry::candidates(340.0, 2);
    ASSERT_EQ(withMinimum.size(), 2u);
    EXPECT_EQ(withMinimum[0].rule, SegmentedGeometry::Rule::equal);
    EXPECT_DOUBLE_EQ(withMinimum[0].equalWidth, 166);
    EXPECT_TRUE(withMinimum[1].showsIcons);
    EXPECT_EQ(withMinimum[1].rule, SegmentedGeometry::Rule::shrinking);

    // Ideal widths run in candidate order, and an exact fit counts: 300 fits in 300, while 299
    // moves on to 260.
    const std::vector<double> ideals{300, 260, 200};
    EXPECT_EQ(SegmentedGeometry::chosenLayout(ideals, 400), 0u);
    EXPECT_EQ(SegmentedGeometry::chosenLayout(ideals, 300), 0u);
    EXPECT_EQ(SegmentedGeometry::chosenLayout(ideals, 299), 1u);
    EXPECT_EQ(SegmentedGeometry::chosenLayout(ideals, 120), 2u);
}

TEST(SegmentedGeometry, EqualSegmentsTakeTheWidestContentWhenTheShareIsSmaller)
{
    const SegmentedGeometry::Layout equal{true, SegmentedGeometry::Rule::equal, 166};
    EXPECT_EQ(SegmentedGeometry::segmentWidths(equal, {90, 120}), (std::vector<double>{166, 166}));
    EXPECT_EQ(SegmentedGeometry::segmentWidths(equal, {90, 200}), (std::vector<double>{200, 200}));
    // A minimum of 0, or one below padding and gaps, leaves the widest content.
    const auto tiny = SegmentedGeometry::candidates(4.0, 3);
    // Three segments cannot share 4, so the share is 0 and the widest content, 70, applies to all.
    EXPECT_EQ(SegmentedGeometry::segmentWidths(tiny[0], {40, 70, 55}), (std::vector<double>{70, 70, 70}));
    const SegmentedGeometry::Layout natural{true, SegmentedGeometry::Rule::natural, 0};
    EXPECT_EQ(SegmentedGeometry::segmentWidths(natural, {90, 120}), (std::vector<double>{90, 120}));
}

TEST(SegmentedGeometry, SizesByExactName)
{
    EXPECT_EQ(SegmentedGeometry::sizeNamed("medium"), SegmentedSize::medium);
    EXPECT_EQ(SegmentedGeometry::sizeNamed("small"), SegmentedSize::small);
    for (const char* name : {"Medium", "large", "", "small "})
        EXPECT_EQ(SegmentedGeometry::sizeNamed(name), std::nullopt) << name;
    EXPECT_DOUBLE_EQ(SegmentedGeometry::spec(SegmentedSize::small).trackHeight, 30);
    EXPECT_DOUBLE_EQ(SegmentedGeometry::spec(SegmentedSize::medium).segmentHeight, 30);
    EXPECT_EQ(SegmentedGeometry::nameOf(SegmentedSize::small), "small");
}

TEST(SelectGeometry, ListWidthAndHeight)
{
    struct Case {
        std::optional<double> fixed;
        double measured;
        bool detail;
        double width;
    };
    // A fixed width wins over the measured one, even when narrower (180 against 500). An
    // unmeasured list, 0, falls back to 210, and rows with detail raise any smaller width to 210.
    const std::vector<Case> widths{
        {std::nullopt, 150, false, 150}, {std::nullopt, 150, true, 210}, {std::nullopt, 0, false, 210},
        {std::nullopt, 0, true, 210},    {180.0, 0, true, 210},          {260.0, 0, true, 260},
        {180.0, 500, false, 180},        {std::nullopt, 300, true, 300},
    };
    for (const Case& c : widths)
        EXPECT_DOUBLE_EQ(SelectGeometry::listWidth(c.fixed, c.measured, c.detail), c.width);

    // Rows are 26 high; the count is held between 1 and 8, so an empty list keeps one row and 12
    // rows stop at 208.
    const std::vector<std::pair<std::ptrdiff_t, double>> heights{{0, 26}, {1, 26}, {2, 52}, {3, 78}, {8, 208}, {12, 208}};
    for (const auto& [count, height] : heights)
        EXPECT_DOUBLE_EQ(SelectGeometry::listHeight(count), height) << count;
}

TEST(ShimmerGeometry, TheBandTravelsFromJustOffTheLeadingEdgeToJustOffTheTrailingEdge)
{
    EXPECT_DOUBLE_EQ(ShimmerGeometry::bandWidth(200), 70);
    EXPECT_DOUBLE_EQ(ShimmerGeometry::bandOffset(0, 200), -70);
    EXPECT_DOUBLE_EQ(ShimmerGeometry::bandOffset(1, 200), 200);
    // Travel covers the width plus the band, 270, so halfway is -70 + 135 = 65.
    EXPECT_DOUBLE_EQ(ShimmerGeometry::bandOffset(0.5, 200), 65);
    EXPECT_DOUBLE_EQ(ShimmerGeometry::period, 1.8);
}

TEST(InlineEdit, CommitsTheTrimmedTextOnlyWhenItChanged)
{
    struct Case {
        std::string text;
        std::string anchor;
        std::optional<std::string> committed;
    };
    // Both sides are trimmed before comparing, including the em space, but inner spaces count as a
    // change. Clearing the text commits an empty string, which differs from nullopt, meaning
    // nothing to commit.
    const std::vector<Case> cases{
        {"Ship it", "Ship it", std::nullopt},
        {"  Ship it \n", "Ship it", std::nullopt},
        {"Ship it", "  Ship it\t", std::nullopt},
        {"Ship  it", "Ship it", "Ship  it"},
        {"  Ship it now \n", "Ship it", "Ship it now"},
        {"", "Ship it", ""},
        {" \n ", "Ship it", ""},
        {"", "", std::nullopt},
        {"Ship it\u2003", "Ship it", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InlineEdit::commit(c.text, c.anchor), c.committed) << "[" << c.text << "] [" << c.anchor << "]";
}

} // namespace
} // namespace vellumo::ui
