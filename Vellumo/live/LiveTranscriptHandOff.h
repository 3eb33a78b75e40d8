#pragma once

#include "live/LiveTranscriptModel.h"

#include "pipeline/RecordingHandOff.h"

#include <functional>
#include <memory>
#include <string>

namespace vellumo {

class SettingsStore;

// Stands between the recording road and the transcription hand-off and keeps the live
// transcript model in step: a recording with live tracks begins a live session, a refused
// start marks it unavailable, a recording without live tracks says why, and the end of
// the recording leaves its lines as "finishing" or clears them. Main thread.
class LiveTranscriptHandOff : public RecordingHandOff {
public:
    struct Hooks {
        // When the running recording started.
        std::function<SystemTime()> startedAt;
        // Loads the known voices for a new live session (by folder name) in the background.
        std::function<void(const std::string& session)> loadKnownVoices;
    };

    LiveTranscriptHandOff(std::shared_ptr<RecordingHandOff> next, LiveTranscriptModel& live, SettingsStore& defaults,
                          Hooks hooks);

    bool canTranscribeLive() override { return next_->canTranscribeLive(); }
    bool startLive(const std::filesystem::path& folder, const std::vector<LiveTrack>& tracks,
                   StartOffsets startOffsets) override;
    void finishLive(const std::filesystem::path& folder, bool finalised, bool enqueue) override;
    void setRecording(bool recording) override;
    void reloadIndex() override { next_->reloadIndex(); }
    void drainFollowUps(const std::filesystem::path& root) override { next_->drainFollowUps(root); }

private:
    std::shared_ptr<RecordingHandOff> next_;
    LiveTranscriptModel& live_;
    SettingsStore& defaults_;
    Hooks hooks_;
};

} // namespace vellumo
