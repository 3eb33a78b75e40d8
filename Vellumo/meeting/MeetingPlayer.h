#pragma once

#include "meeting/MainThreadTimers.h"

#include "audio/MeetingTracks.h"
#include "foundation/Clock.h"
#include "foundation/Observed.h"
#include "playback/MeetingAudioOutput.h"

#include "common/MainThread.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vellumo {

// Plays one meeting's two tracks in step on the main thread's terms: loads them off the main
// thread, plays them from a position through one audio output, and publishes a position that
// follows what is heard. Generations drop whatever an overtaken load or playback reports late.
class MeetingPlayer {
public:
    // Runs work off the main thread.
    using Background = std::function<void(std::function<void()>)>;

    struct Services {
        MeetingAudioOutput& output;
        // Outlives every background read (results of a page that went are posted through it).
        MainThread& mainThread;
        MainThreadTimers& timers;
        Background background;
        const Clock& clock;
    };

    MeetingPlayer(Services services, std::chrono::milliseconds tickInterval = std::chrono::milliseconds(50));
    ~MeetingPlayer();
    MeetingPlayer(const MeetingPlayer&) = delete;
    MeetingPlayer& operator=(const MeetingPlayer&) = delete;

    Observed<double> position{0.0};
    Observed<double> duration{0.0};
    Observed<bool> isPlaying{false};
    Observed<MeetingAudioAvailability> availability;

    // False while a recording holds the audio device: nothing starts playing then.
    bool playbackAllowed() const { return playbackAllowed_; }
    void setPlaybackAllowed(bool allowed) { playbackAllowed_ = allowed; }

    void load(const std::filesystem::path& folder);
    void unload();
    void startPlayback(double at);
    void pause();
    void seek(double to);
    // Moves the position at once; while playing, restarts there once the keys have rested.
    void keyboardSeek(double to);
    void playFrom(double at);
    void refreshPosition();

    const std::vector<MeetingTrackTiming>& timings() const { return timings_; }
    std::int64_t generation() const { return generation_; }

    static constexpr std::chrono::milliseconds keyboardSeekDelay{120};

private:
    double clamped(double p) const;
    void cancelTicks();
    void scheduleTick();
    void finished(std::int64_t playback);

    Services services_;
    std::chrono::milliseconds tickInterval_;
    // Held weakly by delayed and posted work, so it never outlives the player.
    std::shared_ptr<MeetingPlayer*> self_;
    std::map<MeetingTrack, std::filesystem::path> files_;
    std::vector<MeetingTrackTiming> timings_;
    std::int64_t generation_ = 0;
    std::int64_t loadGeneration_ = 0;
    bool playbackAllowed_ = true;
    double originPosition_ = 0;
    std::optional<Clock::Duration> fallbackStartedAt_;
    std::function<void()> cancelTick_;
    std::function<void()> cancelKeyboardSeek_;
};

} // namespace vellumo
