#pragma once

#include "audio/RecordingSession.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vellumo {

// What the recording road hands a recording on to: live transcription while it runs, full
// transcription once it is finalised, and the coordinators that follow when transcription
// will not run. The application's transcription and summary services stand behind it.
class RecordingHandOff {
public:
    using StartOffsets = std::function<std::map<std::string, std::int64_t>()>;
    virtual ~RecordingHandOff() = default;

    // Whether a new recording gets live tracks (transcription on and an engine that transcribes pieces).
    virtual bool canTranscribeLive() = 0;
    // Starts live transcription of a running recording; false when it cannot.
    virtual bool startLive(const std::filesystem::path& folder, const std::vector<LiveTrack>& tracks,
                           StartOffsets startOffsets) = 0;
    // Ends live transcription of a recording; `enqueue` queues the full transcription.
    virtual void finishLive(const std::filesystem::path& folder, bool finalised, bool enqueue) = 0;
    // The transcription status shows whether a recording runs.
    virtual void setRecording(bool recording) = 0;
    // The sessions changed on disk.
    virtual void reloadIndex() = 0;
    // Review, summary and semantic index catch up without a transcription to wake them.
    virtual void drainFollowUps(const std::filesystem::path& root) = 0;
};

} // namespace vellumo
