#include "transcription/LivePiecePlanner.h"

#include "transcription/QuietestPoint.h"

#include <algorithm>
#include <cassert>

namespace vellumo {

LivePiece LivePiecePlanner::nextPiece()
{
    std::int64_t lo = std::max<std::int64_t>(target - tolerance, 1);
    std::int64_t hi = target + tolerance;
    std::int64_t length = 0;
    if (lo < hi) {
        std::int64_t cut = quietestPoint(buffer, lo, hi);
        length = std::min(hi - 1, std::max(lo, cut));
    } else {
        length = std::max<std::int64_t>(target, 1);
    }
    return handOut(std::min<std::int64_t>(length, static_cast<std::int64_t>(buffer.size())));
}

LivePiece LivePiecePlanner::handOut(std::int64_t count)
{
    assert(count >= 0 && count <= static_cast<std::int64_t>(buffer.size()));
    LivePiece piece{handedOut, std::vector<float>(buffer.begin(), buffer.begin() + count)};
    buffer.erase(buffer.begin(), buffer.begin() + count);
    handedOut += count;
    return piece;
}

void LivePiecePlanner::takeBack(const LivePiece& piece, std::int64_t count)
{
    const auto size = static_cast<std::int64_t>(piece.samples.size());
    assert(count >= 0 && count <= size && piece.start + size == handedOut);
    buffer.insert(buffer.begin(), piece.samples.end() - count, piece.samples.end());
    handedOut -= count;
}

} // namespace vellumo
