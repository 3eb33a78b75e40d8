/*
 * Works out sizes for the segmented control, the select list and the shimmer band, and decides
 * what an in-place edit commits, in functions that keep no state. For a segmented control,
 * candidates gives the layouts to try, segmentWidths turns item widths into segment widths for one
 * of them, trackWidth adds those up and chosenLayout picks an index. The ideal widths given to
 * chosenLayout must keep the order of candidates, since the index alone links the two.
 */
#include "tokens/ControlGeometry.h"

#include "foundation/Text.h"

#include <algorithm>
#include <cmath>

namespace vellumo::ui {

namespace SegmentedGeometry {

std::optional<SegmentedSize> sizeNamed(std::string_view name)
{
    if (name == "small")
        return SegmentedSize::small;
    if (name == "medium")
        return SegmentedSize::medium;
    return std::nullopt;
}

std::string_view nameOf(SegmentedSize size) { return size == SegmentedSize::small ? "small" : "medium"; }

SegmentedSizeSpec spec(SegmentedSize size)
{
    if (size == SegmentedSize::small)
        return {24, 30, "caption", 12};
    return {30, 36, "control", 14};
}

double segmentWidth(std::ptrdiff_t count, double totalWidth)
{
    if (count < 1)
        return 0;
    // Three segments in a total of 300 get (300 - (2 * 2 + 2 * 3)) / 3, about 96.67 each, and
    // trackWidth turns those back into 300. A change to the gap or padding terms has to be made in
    // both functions.
    const double share = (totalWidth - (gap * static_cast<double>(count - 1) + 2 * trackPadding)) / static_cast<double>(count);
    // A total smaller than the gaps and padding makes the share negative, which becomes 0.
    return share < 0 || std::isnan(share) ? 0 : share;
}

double badgeWidth(double numberWidth) { return std::max(badgeMinimum, numberWidth + 2 * badgePadding); }

double contentWidth(double glyphSize, double labelWidth, double badgeWidth)
{
    double width = labelWidth;
    if (glyphSize > 0)
        width += glyphSize + partSpacing;
    if (badgeWidth >= 0)
        width += partSpacing + badgeWidth;
    return width + 2 * contentPadding;
}

double trackWidth(const std::vector<double>& segmentWidths)
{
    double width = 2 * trackPadding;
    for (const double segment : segmentWidths)
        width += segment;
    if (segmentWidths.size() > 1)
        width += gap * static_cast<double>(segmentWidths.size() - 1);
    return width;
}

std::vector<Layout> candidates(std::optional<double> minWidth, std::ptrdiff_t itemCount)
{
    if (minWidth)
        return {{true, Rule::equal, segmentWidth(itemCount, *minWidth)}, {true, Rule::shrinking, 0}};
    return {{true, Rule::natural, 0}, {false, Rule::natural, 0}, {false, Rule::shrinking, 0}};
}

std::vector<double> segmentWidths(const Layout& layout, const std::vector<double>& contentWidths)
{
    if (layout.rule != Rule::equal)
        return contentWidths;
    double widest = 0;
    for (const double content : contentWidths)
        widest = std::max(widest, content);
    // One wide item widens every segment, so the track can outgrow the total the share was made
    // for: a share of 96 with a widest content of 120 gives 120 throughout. That overflow is what
    // lets chosenLayout pass over the equal layout.
    return std::vector<double>(contentWidths.size(), std::max(layout.equalWidth, widest));
}

std::size_t chosenLayout(const std::vector<double>& idealWidths, double offeredWidth)
{
    // An exact fit counts. Ideal widths of 400, 300 and 200 with 320 offered give index 1, and
    // with 100 offered the last, 2.
    for (std::size_t i = 0; i < idealWidths.size(); ++i)
        if (idealWidths[i] <= offeredWidth)
            return i;
    // The empty case is split off because size() - 1 would wrap around; the 0 it gives is then not
    // a usable index.
    return idealWidths.empty() ? 0 : idealWidths.size() - 1;
}

} // namespace SegmentedGeometry

namespace SelectGeometry {

double listWidth(std::optional<double> fixedWidth, double measuredWidth, bool anyDetail)
{
    const double base = fixedWidth ? *fixedWidth : (measuredWidth > 0 ? measuredWidth : detailListMinimum);
    // A detail raises a narrow list, so a fixed width of 180 becomes 210, but without details 180
    // stays.
    return anyDetail && base <= detailListMinimum ? detailListMinimum : base;
}

double listHeight(std::ptrdiff_t optionCount)
{
    if (optionCount < 2)
        return rowHeight;
    return rowHeight * static_cast<double>(std::min(optionCount, visibleRows));
}

} // namespace SelectGeometry

namespace ShimmerGeometry {
double bandWidth(double contentWidth) { return contentWidth * bandShare; }
double bandOffset(double phase, double contentWidth)
{
    const double band = bandWidth(contentWidth);
    // The band starts wholly before the content and ends wholly past it: for a width of 100 its
    // offset runs from -35 at phase 0 to 100 at phase 1.
    return phase * (contentWidth + band) - band;
}
} // namespace ShimmerGeometry

namespace InlineEdit {
std::optional<std::string> commit(std::string_view text, std::string_view anchor)
{
    std::string trimmed = trimmedWhitespace(text);
    // Both sides are trimmed, so a difference in outer whitespace alone commits nothing. Callers
    // must tell nullopt, no change, from an empty string, which is a change.
    if (trimmed == trimmedWhitespace(anchor))
        return std::nullopt;
    return trimmed;
}
} // namespace InlineEdit

} // namespace vellumo::ui
