/*
 * Checks how many frames of silence a capture timeline asks for once buffers stop coming. A
 * hand-driven clock stands in for real time: each case resets the timeline, notes buffers while
 * the clock moves, lets an outage pass and compares the answer. The wanted figure is the time
 * since the last buffer at the given rate, and nothing when the track is already longer than the
 * time that has passed.
 */
#include "audio/CaptureTimeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace vellumo {
namespace {

using namespace std::chrono_literals;

struct OutageCase {
    const char* name;
    // Buffers arrive from the start for `delivering`; then the outage happens and `during` runs.
    std::chrono::milliseconds delivering;
    std::function<void(ManualClock&)> during;
    // Frames already in the track when the outage ends. 480000 is 10 s at 48 kHz; 500000 is about
    // 10.4 s, more than the 10.1 s passed in that case, so no silence is due.
    std::int64_t framesWritten;
    std::uint32_t expected;
};

TEST(CaptureTimeline, FillsTheMeasuredOutageAndNothingMore)
{
    const OutageCase cases[] = {
        {"half a second lost after ten", 10000ms, [](ManualClock& c) { c.advance(500ms); }, 480000, 24000},
        {"wall clock jumps three hours ahead", 10000ms,
         [](ManualClock& c) {
             c.advance(250ms);
             // The jump falls inside the outage and must not count: 250 ms + 250 ms is 500 ms, or
             // 24000 frames.
             c.stepWallClock(3h);
             c.advance(250ms);
         },
         480000, 24000},
        {"wall clock jumps back an hour", 10000ms,
         [](ManualClock& c) {
             c.stepWallClock(-1h);
             c.advance(500ms);
         },
         480000, 24000},
        // The track was 2 s behind before the outage (a slow device clock): only the outage is filled.
        {"behind for another reason", 12000ms, [](ManualClock& c) { c.advance(200ms); }, 480000, 9600},
        {"ahead of time", 10000ms, [](ManualClock& c) { c.advance(100ms); }, 500000, 0},
        // Time asleep is no outage of the capture.
        {"the computer slept", 10000ms,
         [](ManualClock& c) {
             // Only the 100 ms after waking count, 4800 frames.
             c.sleep(2h);
             c.advance(100ms);
         },
         480000, 4800},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        // Starting 1000 h after the epoch keeps the wall clock positive when a case steps it back.
        ManualClock clock(std::chrono::system_clock::time_point{} + 1000h);
        CaptureTimeline timeline(clock);
        timeline.reset();
        timeline.noteBuffer();
        // The last buffer lands exactly at `delivering`, so the outage is measured from there.
        for (auto delivered = 0ms; delivered < example.delivering; delivered += 20ms) {
            clock.advance(20ms);
            timeline.noteBuffer();
        }
        example.during(clock);
        EXPECT_EQ(timeline.silenceFrames(48000, example.framesWritten), example.expected);
    }
}

TEST(CaptureTimeline, NoBufferYetOrAfterResetMeansNoSilence)
{
    ManualClock clock;
    CaptureTimeline timeline(clock);
    clock.advance(5s);
    EXPECT_EQ(timeline.silenceFrames(48000, 0), 0u);
    timeline.noteBuffer();
    clock.advance(1s);
    EXPECT_EQ(timeline.silenceFrames(44100, 0), 44100u);
    timeline.reset();
    clock.advance(1s);
    // The reset forgets the last buffer, so waiting is no outage until another one arrives.
    EXPECT_EQ(timeline.silenceFrames(44100, 0), 0u);
    EXPECT_EQ(timeline.silenceFrames(0, 0), 0u);
}

} // namespace
} // namespace vellumo
