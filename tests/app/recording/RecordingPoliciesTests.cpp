/*
 * Checks the rules that start, stop and limit a recording, along with the level reading and the
 * write tally that go with it. The start and stop checks pass plain values to static functions and
 * compare the returned case, so they need no session or device. The stop check also hands in
 * callbacks and notes the order in which they run. The eight-hour limit is driven by a manual
 * clock, against a deadline that has to be armed first. The tally check takes one object through
 * failures, a success and a reset, so each expectation depends on the calls before it.
 */
#include "audio/AudioTrackTally.h"
#include "recording/RecordingPolicies.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vellumo;
using namespace std::chrono_literals;

// A start under way answers first, even with a session or a denied microphone. An existing session
// answers next, which is why the third row gives alreadyRecording and not refused. With neither,
// the surface decides.
TEST(RecordingStartPolicy, FollowsItsTables)
{
    using B = RecordingStartPolicy::Begin;
    const auto idle = RecordingSurfaceState::idle();
    const auto denied = RecordingSurfaceState::blocked(RecordingBlockedState::microphoneDenied());
    // Being blocked is not enough to refuse a start: this surface and the unsaved one both lead to
    // armAndStart, unlike denied access.
    const auto failed = RecordingSurfaceState::blocked(RecordingBlockedState::failedToStart());
    const auto unsaved = RecordingSurfaceState::blocked(RecordingBlockedState::notFinalised("9:30"));
    struct Case {
        bool hasSession, startRunning;
        RecordingSurfaceState surface;
        B result;
    } begins[] = {
        {true, true, idle, B::alreadyStarting},  {false, true, denied, B::alreadyStarting},
        {true, false, denied, B::alreadyRecording}, {false, false, denied, B::refused},
        {false, false, idle, B::armAndStart},    {false, false, failed, B::armAndStart},
        {false, false, unsaved, B::armAndStart},
        {false, false, RecordingSurfaceState::recording({}), B::armAndStart},
    };
    for (const auto& c : begins) {
        EXPECT_EQ(RecordingStartPolicy::begin(c.hasSession, c.startRunning, c.surface), c.result);
    }

    using O = RecordingStartPolicy::Outcome;
    // The first argument is whether the start succeeded, the second whether it was cancelled.
    // Cancellation is weighed first, so even a successful start is discarded and not published.
    EXPECT_EQ(RecordingStartPolicy::outcome(true, true), O::discard);
    EXPECT_EQ(RecordingStartPolicy::outcome(false, true), O::discard); // a failed start that was cancelled is no failure
    EXPECT_EQ(RecordingStartPolicy::outcome(true, false), O::publish);
    EXPECT_EQ(RecordingStartPolicy::outcome(false, false), O::fail);

    using S = RecordingStartPolicy::StopRequest;
    // A pending start takes the stop request whether or not a session exists; the session is
    // stopped only when no start is pending.
    EXPECT_EQ(RecordingStartPolicy::stopRequest(true, true), S::cancelPendingStart);
    EXPECT_EQ(RecordingStartPolicy::stopRequest(false, true), S::cancelPendingStart);
    EXPECT_EQ(RecordingStartPolicy::stopRequest(true, false), S::stopRunningSession);
    EXPECT_EQ(RecordingStartPolicy::stopRequest(false, false), S::nothingToStop);
}

TEST(RecordingStopPolicy, FollowsItsTableAndRunsTheStepsInOrder)
{
    using B = RecordingStopPolicy::Begin;
    // A stop already under way outranks the session flag, so a second request does not begin the
    // steps again.
    EXPECT_EQ(RecordingStopPolicy::begin(true, true), B::alreadyStopping);
    EXPECT_EQ(RecordingStopPolicy::begin(false, true), B::alreadyStopping);
    EXPECT_EQ(RecordingStopPolicy::begin(true, false), B::stopClearAndInspectMetadata);
    EXPECT_EQ(RecordingStopPolicy::begin(false, false), B::noSession);

    for (const bool written : {true, false}) {
        // Declared inside the loop so that each pass begins with an empty trace.
        std::string steps;
        // The value returned by the inspect callback picks which of the last two callbacks runs.
        // Comparing the whole trace catches a step that is missing, repeated or out of order.
        const auto result = RecordingStopPolicy::complete([&] { steps += "stop,"; }, [&] { steps += "clear,"; },
                                                          [&] {
                                                              steps += "inspect,";
                                                              return written;
                                                          },
                                                          [&] { steps += "notFinalised"; }, [&] { steps += "finalised"; });
        EXPECT_EQ(steps, written ? "stop,clear,inspect,finalised" : "stop,clear,inspect,notFinalised");
        EXPECT_EQ(result, written ? RecordingStopPolicy::Completion::runFinalisedEffects
                                  : RecordingStopPolicy::Completion::notFinalised);
    }
}

// The limit counts on the continuous clock from the published start, asleep or awake, and is
// found on the first clock tick at or after eight hours.
TEST(RecordingSafetyPolicy, StopsOnTheFirstTickAtEightHours)
{
    EXPECT_EQ(RecordingSafetyPolicy::maximumDuration, 28800s);
    ManualClock clock;
    // Moves the clock off its starting point, so the limit has to be measured from the armed
    // start.
    clock.advance(123s);
    RecordingSafetyDeadline deadline;
    EXPECT_FALSE(deadline.isReached(clock.continuous()));
    const auto start = clock.continuous();
    deadline.arm(start);
    int ticks = 0;
    clock.sleep(2h); // a sleeping computer still counts
    // The sleep used 7,200 s, leaving 21,600 s. At 0.7 s a tick, 30,857 ticks cover 21,599.9 s and
    // one more covers 21,600.6 s, so the loop ends after 30,858 ticks, 0.6 s past the limit.
    while (!deadline.isReached(clock.continuous())) {
        clock.advance(700ms);
        ++ticks;
    }
    EXPECT_GE(clock.continuous() - start, 28800s);
    EXPECT_LT(clock.continuous() - start, 28800s + 700ms);
    EXPECT_EQ(ticks, static_cast<int>(std::ceil((28800.0 - 7200.0) / 0.7)));

    deadline.clear();
    EXPECT_FALSE(deadline.isReached(clock.continuous()));
    // The boundary is inclusive: exactly eight hours counts as reached, one nanosecond less does
    // not.
    EXPECT_TRUE(RecordingSafetyPolicy::isReached(RecordingSafetyPolicy::deadline(start), start + 8h));
    EXPECT_FALSE(RecordingSafetyPolicy::isReached(RecordingSafetyPolicy::deadline(start), start + 8h - 1ns));
    EXPECT_FALSE(RecordingSafetyPolicy::isReached(std::nullopt, start + 100h));
}

TEST(RecordingTapeReading, ReadsSilenceUntilTheMicrophonePublishes)
{
    // 250 ms after the start, two whole steps of 100 ms have passed, so the bar index is 2 and the
    // commit time is the start plus 200 ms, not the current time.
    const auto silent = RecordingTapeReading::reading(std::nullopt, 30, 1'000'000'000, 1'250'000'000);
    EXPECT_EQ(silent.bars.heights, std::vector<float>(30, 0.0f));
    EXPECT_EQ(silent.barIndex, 2u);
    EXPECT_EQ(silent.committedAtUptimeNanos, 1'200'000'000u);
    EXPECT_EQ(silent.level, 0);
    const auto atStart = RecordingTapeReading::reading(std::nullopt, 30, 1'000'000'000, 1'000'000'000);
    EXPECT_EQ(atStart.barIndex, 0u);
    EXPECT_EQ(atStart.committedAtUptimeNanos, 1'000'000'000u);
    // A negative bar count gives an empty tape instead of being used as a size.
    EXPECT_TRUE(RecordingTapeReading::reading(std::nullopt, -1, 0, 5).bars.heights.empty());

    InputLevelSnapshot uncommitted;
    uncommitted.level = 0.8;
    EXPECT_EQ(RecordingTapeReading::reading(uncommitted, 30, 0, 250'000'000).level, 0); // replaced
    InputLevelSnapshot published = uncommitted;
    // A commit time is what marks a snapshot as published; with it set, the snapshot comes back
    // unchanged, level included.
    published.committedAtUptimeNanos = 42;
    EXPECT_EQ(RecordingTapeReading::reading(published, 30, 0, 250'000'000), published);
}

TEST(AudioTrackTally, CountsWritesAndStampsBuffers)
{
    AudioTrackTally tally;
    EXPECT_FALSE(tally.hasRecordedAudio());
    EXPECT_FALSE(tally.writeFailureSummary());
    EXPECT_FALSE(tally.firstBufferAt());

    const SystemTime t0{std::chrono::seconds(1'741'000'000)};
    for (int i = 0; i < 3; ++i) {
        // Stamping a buffer and counting its write are separate calls, so a failed write still
        // leaves its arrival time.
        tally.noteBuffer(t0 + i * 10ms);
        tally.noteFailed();
    }
    EXPECT_FALSE(tally.hasRecordedAudio());
    EXPECT_EQ(tally.writeFailureSummary(), "3 of 3 buffer writes failed");
    tally.noteBuffer(t0 + 1s);
    tally.noteWritten();
    EXPECT_TRUE(tally.hasRecordedAudio());
    EXPECT_EQ(tally.writeFailureSummary(), "3 of 4 buffer writes failed");
    // The first stamp stays at the earliest buffer while the last one moves with each call.
    EXPECT_EQ(tally.firstBufferAt(), t0);
    EXPECT_EQ(tally.lastBufferAt(), t0 + 1s);
    EXPECT_EQ(tally.totalWrites(), tally.successfulWrites() + tally.failedWrites());

    tally.reset(); // a new recording starts from nothing
    tally.noteBuffer(t0 + 1h);
    tally.noteWritten();
    // Without clearing the stamps, reset would leave t0 here as the first buffer.
    EXPECT_EQ(tally.firstBufferAt(), t0 + 1h);
    EXPECT_FALSE(tally.writeFailureSummary());
}
