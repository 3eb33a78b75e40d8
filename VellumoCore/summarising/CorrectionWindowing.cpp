/*
 * Cuts numbered segments into review windows in one forward pass; an empty transcript gives none.
 */
#include "summarising/CorrectionWindowing.h"

#include <algorithm>

namespace vellumo {

std::vector<CorrectionWindow> CorrectionWindowing::windows(const std::vector<Transcript::Segment>& segments,
                                                           std::int64_t windowSize, std::int64_t contextSize)
{
    std::vector<CorrectionWindow> result;
    const auto count = static_cast<std::int64_t>(segments.size());
    const std::int64_t size = std::max<std::int64_t>(1, windowSize);
    const std::int64_t context = std::max<std::int64_t>(0, contextSize);
    auto numbered = [&](std::int64_t i) {
        const auto& segment = segments[static_cast<std::size_t>(i)];
        return IndexedSegment{i, segment.speaker, segment.text};
    };
    // With 25 segments, a size of 12 and a context of 3, the targets are 0-11, 12-23 and 24, and
    // the contexts are empty, 9-11 and 21-23.
    for (std::int64_t p = 0; p < count; p += size) {
        CorrectionWindow window;
        for (std::int64_t i = std::max<std::int64_t>(0, p - context); i < p; ++i) window.context.push_back(numbered(i));
        for (std::int64_t i = p; i < std::min(p + size, count); ++i) window.target.push_back(numbered(i));
        result.push_back(std::move(window));
        // Stops before p += size could overflow with a huge window size.
        if (p > count - size) break;
    }
    return result;
}

} // namespace vellumo
