#pragma once

#include "speakers/RawSpeakerTurn.h"
#include "speakers/Voiceprint.h"

#include <map>
#include <string>
#include <vector>

namespace vellumo {

// What one diarizer call found: who spoke when, and a voiceprint per raw speaker id.
struct DiarizationOutput {
    std::vector<RawSpeakerTurn> turns;
    std::map<std::string, Voiceprint> prints;
};

} // namespace vellumo
