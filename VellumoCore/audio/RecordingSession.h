#pragma once

#include "audio/AudioTrackRecording.h"
#include "audio/InputLevelMeter.h"
#include "foundation/Clock.h"
#include "foundation/Iso8601.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class TrackSampleFeed;

// One live-transcribed track of a recording.
struct LiveTrack {
    std::string key;     // "mic" or "system"
    std::string file;    // its file in the session folder
    std::string speaker; // "me" or "them"
    std::shared_ptr<TrackSampleFeed> feed;
};

// One recording, from the moment its session folder exists until its "meta.json" is written.
// It drives the two track recorders (system audio first, then the microphone), hands them live
// feeds, measures how far apart the tracks began, and on `finalise` writes the metadata.
//
// Calling order: construction, `start`, any number of `inputLevel` and `startOffsetsMs`, then
// `finalise` once. Used by one task at a time; its fields never change after construction.
class RecordingSession {
public:
    // How the recording ended. `complete`: "meta.json" lists both tracks. `incomplete`: some
    // tracks recorded no audio (their keys, microphone first) or the file could not be written.
    // A recording with audio on only one track still gets its "meta.json", listing that track,
    // so it is kept and transcribed; only a recording without any audio has none.
    struct Finalisation {
        enum class Kind { complete, incomplete };
        Kind kind = Kind::complete;
        std::vector<std::string> missingTracks;
        bool metaWritten = true;

        static Finalisation complete() { return {}; }
        static Finalisation incomplete(std::vector<std::string> missing, bool metaWritten)
        {
            return {Kind::incomplete, std::move(missing), metaWritten};
        }
        bool operator==(const Finalisation&) const = default;
    };

    static constexpr double liveCapacitySeconds = 1800;

    // Creates the session folder under `root` (the "Sessions" folder); throws its error.
    // `live`: build live tracks whose feeds spool into `spoolFolder`.
    RecordingSession(const std::filesystem::path& root, std::shared_ptr<AudioTrackRecording> mic,
                     std::shared_ptr<AudioTrackRecording> system, bool live, const Clock& clock = Clock::system(),
                     const std::optional<std::filesystem::path>& spoolFolder = std::nullopt);

    // Starts the system audio, then the microphone. Throws the first recorder's error, leaving
    // no track running.
    void start();
    // The microphone's level (the system audio reaches the same meter).
    std::optional<InputLevelSnapshot> inputLevel();
    // How far each track's first buffer lies behind the earlier one; both 0 until both are known.
    std::map<std::string, std::int64_t> startOffsetsMs() const;
    // Stops both recorders and writes "meta.json".
    Finalisation finalise();

    const std::filesystem::path& dir() const { return dir_; }
    SystemTime startedAt() const { return startedAt_; }
    // Empty when not live; otherwise the microphone, then the system audio.
    const std::vector<LiveTrack>& liveTracks() const { return liveTracks_; }

    // Offsets in whole milliseconds from the microphone's and the system's start times.
    static std::map<std::string, std::int64_t> offsets(SystemTime mic, SystemTime system);

private:
    std::string sessionName() const;

    const Clock& clock_;
    SystemTime startedAt_;
    std::shared_ptr<AudioTrackRecording> mic_;
    std::shared_ptr<AudioTrackRecording> system_;
    std::filesystem::path dir_;
    std::vector<LiveTrack> liveTracks_;
};

} // namespace vellumo
