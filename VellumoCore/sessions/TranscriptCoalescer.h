#pragma once

#include "models/TranscriptSegment.h"

#include <string_view>
#include <vector>

namespace vellumo {

// Joins a track's short recognised segments into readable lines: a line runs on
// while the speech does and ends at a sentence end, a pause, a word limit or a
// change of speaker.
struct TranscriptCoalescer {
    // The longest silence bridged inside one line, in seconds.
    static constexpr double maxGap = 1.0;
    // The most words a joined line may reach.
    static constexpr std::size_t maxWords = 60;

    // `segments` are one track's in recognition order; `boundaries` are times
    // (seconds from the track's start) where the diarized speaker changes.
    static std::vector<TranscriptSegment> coalesce(const std::vector<TranscriptSegment>& segments,
                                                   std::vector<double> boundaries);
};

// Whether a text ends a sentence ("Hello." yes, "Dr." no, "in 2024." no).
bool endsSentence(std::string_view text);

} // namespace vellumo
