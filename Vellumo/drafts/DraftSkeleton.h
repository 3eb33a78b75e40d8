#pragma once

#include "drafts/ShareDraftKind.h"

#include <vector>

namespace vellumo {

// One placeholder line of a draft being written.
struct DraftSkeletonLine {
    enum class Kind { text, heading, bullet, gap };
    Kind kind = Kind::text;
    // Of the block's width; unused for a gap.
    double fraction = 0;
    bool operator==(const DraftSkeletonLine&) const = default;
};

namespace DraftSkeleton {

inline constexpr double lineSpacing = 12;
inline constexpr double bulletDot = 5;
inline constexpr double bulletGap = 8;

std::vector<DraftSkeletonLine> emailSubject();
std::vector<DraftSkeletonLine> emailBody();
std::vector<DraftSkeletonLine> minutes();
// The body pattern of a kind.
std::vector<DraftSkeletonLine> body(ShareDraftKind kind);

double lineHeight(const DraftSkeletonLine& line);
// The block's own height: its lines and the spaces between them.
double blockHeight(const std::vector<DraftSkeletonLine>& lines);
// The bar of a line in a block `width` wide; a bullet's bar leaves room for its dot and the
// gap after it, and never goes below nothing in a very narrow block.
double barWidth(const DraftSkeletonLine& line, double width);

} // namespace DraftSkeleton
} // namespace vellumo
