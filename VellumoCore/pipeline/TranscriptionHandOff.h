#pragma once

#include "pipeline/RecordingHandOff.h"

#include <functional>

namespace vellumo {

class SettingsStore;
class TranscriptionCoordinator;

// Hands a recording to the transcription coordinator: its live tracks while it runs (when the
// live model is there and the live transcript is wanted), the finished recording after. Tells
// the main thread's models what the recording road reports.
class TranscriptionHandOff : public RecordingHandOff {
public:
    struct Hooks {
        std::function<void(bool)> setRecording;
        std::function<void()> reloadIndex;
        std::function<void(const std::filesystem::path& root)> drainFollowUps;
    };

    TranscriptionHandOff(TranscriptionCoordinator& transcription, SettingsStore& defaults, Hooks hooks);

    bool canTranscribeLive() override;
    bool startLive(const std::filesystem::path& folder, const std::vector<LiveTrack>& tracks,
                   StartOffsets startOffsets) override;
    void finishLive(const std::filesystem::path& folder, bool finalised, bool enqueue) override;
    void setRecording(bool recording) override;
    void reloadIndex() override;
    void drainFollowUps(const std::filesystem::path& root) override;

private:
    TranscriptionCoordinator& transcription_;
    SettingsStore& defaults_;
    Hooks hooks_;
};

} // namespace vellumo
