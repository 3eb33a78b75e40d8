/*
 * Supplies the placeholder lines for each kind of draft and the measurements needed to lay them
 * out. Text, heading and bullet lines carry a fraction of the available width, which barWidth
 * turns into a length.
 */
#include "drafts/DraftSkeleton.h"

#include <algorithm>

namespace vellumo::DraftSkeleton {

namespace {
using K = DraftSkeletonLine::Kind;
constexpr DraftSkeletonLine text(double f) { return {K::text, f}; }
constexpr DraftSkeletonLine heading(double f) { return {K::heading, f}; }
constexpr DraftSkeletonLine bullet(double f) { return {K::bullet, f}; }
constexpr DraftSkeletonLine gap() { return {K::gap, 0}; }
} // namespace

std::vector<DraftSkeletonLine> emailSubject() { return {text(0.55)}; }

std::vector<DraftSkeletonLine> emailBody()
{
    return {text(0.20), gap(),      text(0.94), text(0.88), text(0.60), gap(),
            text(0.96), text(0.90), text(0.46), gap(),      text(0.16), text(0.22)};
}

std::vector<DraftSkeletonLine> minutes()
{
    return {heading(0.42), text(0.90),   text(0.68),   gap(),         heading(0.22), bullet(0.70),
            bullet(0.58),  gap(),        heading(0.28), bullet(0.64), bullet(0.72),  bullet(0.50)};
}

// Every kind other than email gets the minutes layout.
std::vector<DraftSkeletonLine> body(ShareDraftKind kind) { return kind == ShareDraftKind::email ? emailBody() : minutes(); }

double lineHeight(const DraftSkeletonLine& line) { return line.kind == K::heading ? 10 : 8; }

double blockHeight(const std::vector<DraftSkeletonLine>& lines)
{
    // The size is unsigned, so subtracting 1 from an empty list would wrap round to a huge height.
    // The 12 lines of minutes(), 3 of them headings, give 102 plus 11 spacings.
    if (lines.empty()) return 0;
    double height = lineSpacing * static_cast<double>(lines.size() - 1);
    for (const auto& line : lines) height += lineHeight(line);
    return height;
}

double barWidth(const DraftSkeletonLine& line, double width)
{
    switch (line.kind) {
    // A gap draws no bar, yet lineHeight still gives it 8.
    case K::gap: return 0;
    // The fraction applies to what the dot and its gap leave over; a narrower width is clamped to
    // 0.
    case K::bullet: return std::max(0.0, line.fraction * (width - bulletDot - bulletGap));
    default: return std::max(0.0, line.fraction * width);
    }
}

} // namespace vellumo::DraftSkeleton
