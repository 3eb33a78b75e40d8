#pragma once

#include "foundation/Observed.h"
#include "queries/VoiceSamples.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vellumo {

class MainThread;
class MeetingAudioOutput;

// Plays one voice sample at a time, a stretch of one of a meeting's track files, through the
// same sound output as the meeting player, and tells which clip plays, how far it got (as a
// fraction of the whole clip) and whether the last clip asked for could not be played.
// Main thread only; the view calls `tick` every 50 ms while a clip plays.
class ClipPlayer {
public:
    struct FileInfo {
        double sampleRate = 0;
        std::int64_t frames = 0;
    };
    // Reads a track file's rate and length; none when it cannot be opened.
    using Probe = std::function<std::optional<FileInfo>(const std::filesystem::path&)>;
    static std::optional<FileInfo> probeSoundFile(const std::filesystem::path& file);

    ClipPlayer(std::shared_ptr<MeetingAudioOutput> output, MainThread& mainThread, Probe probe = probeSoundFile);
    ~ClipPlayer();
    ClipPlayer(const ClipPlayer&) = delete;
    ClipPlayer& operator=(const ClipPlayer&) = delete;

    const Observed<std::optional<std::string>>& playing() const { return playing_; }
    const Observed<double>& progress() const { return progress_; }
    const Observed<bool>& unavailable() const { return unavailable_; }
    double durationSeconds() const { return durationSeconds_; }
    std::uint64_t generation() const { return generation_; }

    // Stops what plays, then plays the clip from `from` (a fraction of its span, limited to 0…1).
    void play(const VoiceClip& clip, const std::filesystem::path& sessionsRoot, double from);
    void stop();
    // Moves the progress on by what the output has played.
    void tick();

private:
    std::shared_ptr<MeetingAudioOutput> output_;
    MainThread& mainThread_;
    Probe probe_;
    Observed<std::optional<std::string>> playing_;
    Observed<double> progress_{0};
    Observed<bool> unavailable_{false};
    bool started_ = false;
    double durationSeconds_ = 0;
    double progressOrigin_ = 0;
    std::uint64_t generation_ = 0;
    std::shared_ptr<ClipPlayer*> alive_;
};

} // namespace vellumo
