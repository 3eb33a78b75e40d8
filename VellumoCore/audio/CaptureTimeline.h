#pragma once

#include "foundation/Clock.h"

#include <atomic>
#include <cstdint>

namespace vellumo {

// When a recorder's buffers arrived, on the monotonic uptime clock, so that a capture restart
// can put the track back in step with time. The wall clock is no use here: a clock step during
// an outage would turn into hours of silence, or none.
//
// The audio thread notes each delivered buffer; the recorder's lifecycle queue asks for the
// silence once the old capture has stopped. Both are lock-free.
class CaptureTimeline {
public:
    explicit CaptureTimeline(const Clock& clock = Clock::system()) : clock_(clock) {}

    // At the start of a recording, before any buffer can arrive.
    void reset();
    // One buffer arrived (audio thread).
    void noteBuffer();

    // Frames of silence, at `sampleRate`, that bring a track holding `framesWritten` frames
    // back to the time elapsed since its first buffer. Never more than the outage itself (the
    // time since the last buffer), so a track that had fallen behind for another reason is not
    // padded; 0 before the first buffer. Clamped to what one silence write takes.
    std::uint32_t silenceFrames(double sampleRate, std::int64_t framesWritten) const;

private:
    static constexpr std::int64_t none = INT64_MIN;

    const Clock& clock_;
    std::atomic<std::int64_t> firstNanos_{none};
    std::atomic<std::int64_t> lastNanos_{none};
};

} // namespace vellumo
