#pragma once

#include "sessions/Transcript.h"
#include "summarising/IndexedSegment.h"

#include <cstdint>
#include <vector>

namespace vellumo {

// Segments to correct, with the few just before them shown as read-only context.
struct CorrectionWindow {
    std::vector<IndexedSegment> context;
    std::vector<IndexedSegment> target;
    bool operator==(const CorrectionWindow&) const = default;
};

// Cuts a transcript into consecutive review windows. Speakers stay labels.
struct CorrectionWindowing {
    static constexpr std::int64_t defaultWindowSize = 12;
    static constexpr std::int64_t defaultContextSize = 3;

    // Targets never overlap and cover every segment once, in order; a window size below
    // 1 acts as 1 and a context below 0 as 0.
    static std::vector<CorrectionWindow> windows(const std::vector<Transcript::Segment>& segments,
                                                 std::int64_t windowSize, std::int64_t contextSize);
};

} // namespace vellumo
