#include "live/FollowsNewestLine.h"

#include <algorithm>

namespace vellumo::FollowsNewestLine {

double limit(double newestLineHeight, double bottomInset)
{
    return std::max(newestLineHeight, shortestLine) + bottomInset - slack;
}

bool isNear(double below, double newestLineHeight, double bottomInset)
{
    return below < limit(newestLineHeight, bottomInset);
}

bool needsMove(double below) { return below > atEnd; }

} // namespace vellumo::FollowsNewestLine
