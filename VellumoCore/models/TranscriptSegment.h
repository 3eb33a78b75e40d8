#pragma once

#include <optional>
#include <string>

namespace vellumo {

// One stretch of a track as a speech engine recognised it. Times are seconds
// from the start of the track's own audio file, not of the recording.
struct TranscriptSegment {
    double start = 0;
    double end = 0;
    std::string text;
    std::optional<float> confidence;
    // The lowest confidence inside the stretch.
    std::optional<float> minConfidence;

    bool operator==(const TranscriptSegment&) const = default;
};

} // namespace vellumo
