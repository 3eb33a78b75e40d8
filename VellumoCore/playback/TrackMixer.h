#pragma once

#include "audio/AudioBuffer.h"
#include "audio/MeetingTracks.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace vellumo {

// One track's part in a playback: which stretch of its file plays, and how long after the
// common start it begins.
struct TrackSegment {
    MeetingTrack track = MeetingTrack::microphone;
    std::filesystem::path file;
    std::int64_t startFrame = 0;
    std::int64_t frameCount = 0;
    double delaySeconds = 0;
};

// Mixes the segments of a meeting's tracks into one stream in the output format: each track
// decoded from its file, converted to the output's rate and channels, and laid on the common
// time line after its delay (silence before it). Not safe for concurrent use.
class TrackMixer {
public:
    // A segment whose file cannot be opened or sought is left out; `playing()` tells.
    TrackMixer(const std::vector<TrackSegment>& segments, AudioFormat output);
    ~TrackMixer();
    TrackMixer(const TrackMixer&) = delete;
    TrackMixer& operator=(const TrackMixer&) = delete;

    // Writes up to `frames` frames into `out` (frames × output channels floats) and returns how
    // many it wrote: fewer only once every track has ended, and 0 from then on. A track whose
    // file fails to read further ends there; the others go on.
    std::size_t render(float* out, std::size_t frames);

    // The tracks that opened.
    std::vector<MeetingTrack> playing() const;
    const AudioFormat& format() const { return output_; }

private:
    struct Source;
    AudioFormat output_;
    std::vector<std::unique_ptr<Source>> sources_;
};

} // namespace vellumo
