#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The measures and choices of the segmented control, the select, the in-place text
// field and the shimmer, apart from drawing, so they can be checked without a display.
namespace vellumo::ui {

enum class SegmentedSize { small, medium };

struct SegmentedSizeSpec {
    double segmentHeight;
    double trackHeight;
    const char* labelStyle;
    double glyphSize;
};

namespace SegmentedGeometry {
inline constexpr double trackPadding = 3;
inline constexpr double gap = 2;
inline constexpr double contentPadding = 12;
inline constexpr double partSpacing = 6;
inline constexpr double badgePadding = 6;
inline constexpr double badgeMinimum = 16;

// "small" or "medium" exactly; anything else gives no size.
std::optional<SegmentedSize> sizeNamed(std::string_view name);
std::string_view nameOf(SegmentedSize size);
SegmentedSizeSpec spec(SegmentedSize size);

// One segment of the equal layout: n such segments with their gaps and the track's
// padding fill exactly the total width (never below 0).
double segmentWidth(std::ptrdiff_t count, double totalWidth);
double badgeWidth(double numberWidth);
// The content of one item: padding, then glyph, label and badge with spacing between
// those present. A badgeWidth below 0 means no badge; a glyphSize of 0 no glyph.
double contentWidth(double glyphSize, double labelWidth, double badgeWidth);
// The whole track for segments of these widths.
double trackWidth(const std::vector<double>& segmentWidths);

enum class Rule { natural, equal, shrinking };
struct Layout {
    bool showsIcons;
    Rule rule;
    double equalWidth = 0; // the share of the equal rule
};
// Layouts in the order they are tried; the first whose ideal width fits is shown, the
// last when none does.
std::vector<Layout> candidates(std::optional<double> minWidth, std::ptrdiff_t itemCount);
// Widths of the segments of one layout, given each item's content width in that layout.
std::vector<double> segmentWidths(const Layout& layout, const std::vector<double>& contentWidths);
// Index into candidates of the layout shown, given each candidate's ideal width.
std::size_t chosenLayout(const std::vector<double>& idealWidths, double offeredWidth);
} // namespace SegmentedGeometry

namespace SelectGeometry {
inline constexpr double rowHeight = 26;
inline constexpr std::ptrdiff_t visibleRows = 8;
inline constexpr double listPadding = 4;
inline constexpr double maxListWidth = 420;
inline constexpr double maxLabelWidth = 320;
inline constexpr double detailListMinimum = 210;

// The narrowest the list may be: the control's fixed or measured width, never below 210
// when a row has a detail.
double listWidth(std::optional<double> fixedWidth, double measuredWidth, bool anyDetail);
// Rows shown without scrolling: one at least, eight at most.
double listHeight(std::ptrdiff_t optionCount);
} // namespace SelectGeometry

namespace ShimmerGeometry {
inline constexpr double bandShare = 0.35;
inline constexpr double period = 1.8;
double bandWidth(double contentWidth);
// Where the band's leading edge sits at a phase from 0 to 1.
double bandOffset(double phase, double contentWidth);
} // namespace ShimmerGeometry

namespace InlineEdit {
// What an edit commits: the trimmed text when it differs from the trimmed anchor,
// nothing otherwise. An empty text is committed like any other.
std::optional<std::string> commit(std::string_view text, std::string_view anchor);
} // namespace InlineEdit

} // namespace vellumo::ui
