#pragma once

#include <string>

namespace vellumo {

// A turn under the label transcripts use ("them", "them-2", or a live speaker id).
struct SpeakerTurn {
    std::string label;
    double start = 0; // seconds
    double end = 0;

    bool operator==(const SpeakerTurn&) const = default;
};

} // namespace vellumo
