#pragma once

#include "transcription/LiveTranscriptUpdate.h"

namespace vellumo {

// The short state the live transcript view shows.
struct LiveTranscriptStatus {
    enum class Kind { behind, starting, live, waitingForModel, pausedOnBattery, finishing, unavailable };

    Kind kind = Kind::live;
    int minutes = 0; // only for `behind`: the lag in whole minutes, rounded up

    static LiveTranscriptStatus behind(int minutes) { return {Kind::behind, minutes}; }
    static LiveTranscriptStatus of(Kind kind) { return {kind, 0}; }

    // Never `starting` or `finishing`: the view sets those itself around a recording.
    static LiveTranscriptStatus from(const LiveTranscriptUpdate& update);

    bool operator==(const LiveTranscriptStatus& other) const
    {
        return kind == other.kind && (kind != Kind::behind || minutes == other.minutes);
    }
};

} // namespace vellumo
