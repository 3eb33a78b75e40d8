#pragma once

#include "audio/InputLevelMeter.h"
#include "foundation/Iso8601.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vellumo {

class TrackSampleFeed;

// Where one recorder pushes its mono samples into another recorder's level meter (the system
// audio into the microphone's meter, so one tape shows the louder side of a meeting).
class AudioLevelSink {
public:
    virtual ~AudioLevelSink() = default;
    // Called on the pushing recorder's audio thread.
    virtual void receive(const float* samples, std::int64_t count, double sampleRate) = 0;
};

// Asks the sound server whether system audio can be captured, without recording anything.
class SystemAudioProbing {
public:
    virtual ~SystemAudioProbing() = default;
    // Null on success, otherwise the error.
    virtual std::exception_ptr probe() = 0;
};

// One track recorder (microphone or system audio), as the recording session drives it.
//
// Calling order: set `feed` (and, for the system audio, `levelSink`) before `start`; `start`
// once per recording; `stop` once. `prewarm`, `start` and `stop` are synchronous and run on the
// recorder's own lifecycle queue. The buffer facts are final after `stop` and stay so until the
// next `start`. `start` while recording and `stop` while not recording do nothing.
class AudioTrackRecording {
public:
    virtual ~AudioTrackRecording() = default;

    // Prepares the capture path ahead of a recording; nothing while recording.
    virtual void prewarm() = 0;
    // Records into the track file at `path`. Throws the recorder's error.
    virtual void start(const std::filesystem::path& path) = 0;
    virtual void stop() = 0;

    virtual std::optional<SystemTime> firstBufferAt() const = 0;
    virtual std::optional<SystemTime> lastBufferAt() const = 0;
    virtual bool hasRecordedAudio() const = 0;

    // The microphone's level meter snapshot; none for the system audio.
    virtual std::optional<InputLevelSnapshot> levelSnapshot() = 0;
    // The microphone's entry into its meter; none for the system audio.
    virtual std::shared_ptr<AudioLevelSink> levelRoute() const = 0;
    // Where the system audio pushes its samples; the microphone keeps none (a value set is dropped).
    virtual std::shared_ptr<AudioLevelSink> levelSink() const = 0;
    virtual void setLevelSink(std::shared_ptr<AudioLevelSink> sink) = 0;

    // "n of m buffer writes failed", or none when no write failed.
    virtual std::optional<std::string> writeFailureSummary() const = 0;

    // The live feed handed to the next recording's file writer.
    virtual std::shared_ptr<TrackSampleFeed> feed() const = 0;
    virtual void setFeed(std::shared_ptr<TrackSampleFeed> feed) = 0;
};

} // namespace vellumo
