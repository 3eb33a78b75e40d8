#pragma once

#include <string>

namespace vellumo {

// One turn as the diarizer reports it: its own speaker id, meaningless outside one call.
struct RawSpeakerTurn {
    std::string id;
    double start = 0; // seconds from the start of the diarized file or piece
    double end = 0;

    bool operator==(const RawSpeakerTurn&) const = default;
};

} // namespace vellumo
