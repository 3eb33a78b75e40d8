#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// One recognised stretch of a track.
struct TranscriptSegment {
    double start = 0; // seconds from the start of the track
    double end = 0;
    std::string text; // trimmed
    std::optional<float> confidence;    // mean probability of the text tokens
    std::optional<float> minConfidence; // lowest of them; absent together with confidence
    bool operator==(const TranscriptSegment&) const = default;
};

struct TranscriptionResult {
    std::vector<TranscriptSegment> segments; // in time order
    std::optional<std::string> language;     // code of the detected language
    bool operator==(const TranscriptionResult&) const = default;
};

} // namespace vellumo
