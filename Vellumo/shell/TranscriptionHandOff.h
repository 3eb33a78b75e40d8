#pragma once

#include "RecordingHandOff.h"

#include <functional>

namespace vellumo {

class SettingsStore;
class TranscriptionCoordinator;

// Hands a finished recording to the transcription coordinator, and tells the main thread's
// models what the recording road reports. Live transcription has no engine in this build:
// recordings get no live tracks.
class TranscriptionHandOff : public RecordingHandOff {
public:
    struct Hooks {
        std::function<void(bool)> setRecording;
        std::function<void()> reloadIndex;
        std::function<void(const std::filesystem::path& root)> drainFollowUps;
    };

    TranscriptionHandOff(TranscriptionCoordinator& transcription, SettingsStore& defaults, Hooks hooks);

    bool canTranscribeLive() override { return false; }
    bool startLive(const std::filesystem::path&, const std::vector<LiveTrack>&, StartOffsets) override { return false; }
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
