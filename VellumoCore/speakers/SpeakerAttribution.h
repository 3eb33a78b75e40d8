#pragma once

#include "speakers/RawSpeakerTurn.h"
#include "speakers/SpeakerSegment.h"
#include "speakers/SpeakerTurn.h"
#include "speakers/Voiceprint.h"
#include "models/TranscriptSegment.h"

#include <map>
#include <string>
#include <vector>

namespace vellumo {

// Turns a diarizer's anonymous ids into the labels of transcripts and "speakers.json", and gives
// every transcript segment its speaker. A track with one speaker keeps its base label ("them");
// with several, the base label is numbered by first appearance ("them-1", "them-2", ...).
struct SpeakerAttribution {
    // Raw id -> number from 1, in order of first appearance.
    static std::map<std::string, int> numbering(const std::vector<RawSpeakerTurn>& turns);
    // One labelled turn per raw turn, same order and times.
    static std::vector<SpeakerTurn> labelTurns(const std::vector<RawSpeakerTurn>& turns, const std::string& base);
    // The prints keyed by the labels labelTurns gives their ids; prints of ids without turns are dropped.
    static std::map<std::string, Voiceprint> labelPrints(const std::map<std::string, Voiceprint>& prints,
                                                         const std::vector<RawSpeakerTurn>& turns,
                                                         const std::string& base);
    // Ascending times (seconds, above 0) where the speaker changes.
    static std::vector<double> changePoints(std::vector<SpeakerTurn> turns);
    // Each segment (in time order) gets the label of the turn overlapping it most, the earlier
    // turn on ties, else the default label.
    static std::vector<SpeakerSegment> attribute(const std::vector<TranscriptSegment>& segments,
                                                 std::vector<SpeakerTurn> turns, const std::string& defaultLabel);
};

} // namespace vellumo
