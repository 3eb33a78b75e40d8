#pragma once

#include "speakers/DiarizationOutput.h"
#include "speakers/SpeakerTurn.h"
#include "speakers/Voiceprint.h"

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vellumo {

// Live diarization sees the system audio in separate chunks whose speaker ids mean nothing from
// one chunk to the next; the linker maps each chunk's voices onto the session's speakers so far
// by voice similarity, so one voice keeps one id ("live-1", "live-2", ...) for the session.
struct LiveSpeakerLinker {
    struct Speaker {
        std::string id;
        // Every chunk print linked to this speaker, with its speech seconds as weight.
        std::vector<std::pair<std::vector<float>, double>> chunks;
        std::optional<Voiceprint> print;
    };

    float threshold = 0.8f;
    std::vector<Speaker> known;
    std::vector<SpeakerTurn> turns; // on the track's time line, labelled with live ids

    explicit LiveSpeakerLinker(float threshold) : threshold(threshold) {}

    // `offset` is where the chunk starts on the track, in seconds. Returns the chunk's turns,
    // labelled and shifted; they are appended to `turns` as well.
    std::vector<SpeakerTurn> link(const std::vector<RawSpeakerTurn>& chunkTurns,
                                  const std::map<std::string, Voiceprint>& prints, double offset);
    std::vector<SpeakerTurn> link(const DiarizationOutput& output, double offset)
    {
        return link(output.turns, output.prints, offset);
    }

    std::map<std::string, Voiceprint> voiceprints() const;

private:
    // Index into `known` of the most similar speaker at or above the threshold.
    std::optional<std::size_t> nearest(const Voiceprint* print) const;
};

} // namespace vellumo
