#pragma once

#include "speakers/LiveSpeakerLinker.h"
#include "transcription/LiveTranscriptFile.h"
#include "transcription/LiveTranscriptUpdate.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// Builds what live transcription publishes from its state: both tracks' final and draft lines
// on the recording's time line with their speakers, the lag, the live voiceprints and the flags.
// Reads its inputs only.
struct LiveTranscriptAssembly {
    struct Track {
        std::string key;     // "mic" or "system"
        std::string speaker; // the track's label: "me" or "them"
        LiveTranscriptFile::Track saved;
        std::int64_t receivedTotal = 0; // samples the feed has received
        bool abandoned = false;
        std::vector<TranscriptSegment> draft; // seconds from the track's start
    };

    struct State {
        std::string session;
        std::map<std::string, std::int64_t> offsetsMs; // a missing key places its track at 0
        // The track diarized live, when speakers are detected live.
        std::optional<std::string> speakerTrackKey;
        const LiveSpeakerLinker* linker = nullptr;
        std::vector<Track> tracks;
        bool paused = false;
        bool off = false;
        bool halted = false;
        bool waitingForModel = false;
        bool drafting = false;
    };

    static LiveTranscriptUpdate assemble(const State& state);
};

} // namespace vellumo
