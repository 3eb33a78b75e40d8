#pragma once

#include "speakers/SpeakerDiarizer.h"

#include <memory>
#include <string>

namespace vellumo {

// The diarizer used during a recording and the one track it listens to.
struct LiveSpeakers {
    std::shared_ptr<SpeakerDiarizer> diarizer;
    std::string trackKey; // "system"
};

} // namespace vellumo
