#pragma once

#include "sessions/Transcript.h"
#include "speakers/Voiceprint.h"

#include <map>
#include <string>
#include <vector>

namespace vellumo {

// What live transcription publishes after every step, on the recording's time line.
struct LiveTranscriptUpdate {
    std::string session;
    std::vector<Transcript::Segment> segments; // final lines, speaker-attributed, milliseconds
    double behindSeconds = 0;                  // lag of the track that lags most
    bool pausedForPower = false;
    bool speakersProvisional = false;
    std::map<std::string, Voiceprint> prints; // by live speaker label
    std::vector<Transcript::Segment> drafts;
    bool drafting = false;
    bool waitingForModel = false;
    bool stopped = false;

    bool operator==(const LiveTranscriptUpdate&) const = default;
};

} // namespace vellumo
