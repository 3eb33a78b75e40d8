#pragma once

#include "playback/TrackMixer.h"

#include <functional>
#include <optional>
#include <vector>

namespace vellumo {

// Where a meeting's player sends its sound: all tracks of one playback through one output,
// so they keep one clock. Calls come from one thread (the player's).
class MeetingAudioOutput {
public:
    virtual ~MeetingAudioOutput() = default;

    // Stops what plays and starts the segments together, each after its delay. `onFinished`
    // runs once everything has been heard, on the output's own thread; a playback that is
    // stopped, or replaced by another, never calls it. False when the output cannot play
    // (no sound server, no track opened).
    virtual bool start(const std::vector<TrackSegment>& segments, std::function<void()> onFinished) = 0;
    // Holds the sound where it is; only `start` or `stop` follow.
    virtual void pause() = 0;
    virtual void stop() = 0;
    // Seconds of the current playback heard so far, 0 until its sound starts; none when the
    // output cannot tell (nothing started, timing not yet known).
    virtual std::optional<double> elapsed() const = 0;
};

} // namespace vellumo
