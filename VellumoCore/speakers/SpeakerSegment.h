#pragma once

#include "models/TranscriptSegment.h"

#include <string>

namespace vellumo {

// A recognised stretch together with the speaker label that speaker
// identification gave it ("me" for the user's microphone track).
struct SpeakerSegment {
    std::string speaker;
    TranscriptSegment segment;

    bool operator==(const SpeakerSegment&) const = default;
};

} // namespace vellumo
