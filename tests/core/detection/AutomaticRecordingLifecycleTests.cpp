/*
 * Steps a small state machine through enabling, sleep, wake and shutdown and checks what it tells
 * the detector to do. A change that counts raises a generation number, by which work begun earlier
 * can be recognised as stale, and a transition is returned when the detector has to start, stop or
 * shut down. Apart from that, the lifecycle remembers the origin of the current recording and uses
 * it to decide whether a stop trigger applies. Setting the origin leaves the generation alone.
 */
#include "DetectionTestSupport.h"

#include "detection/AutomaticRecordingLifecycle.h"

#include <gtest/gtest.h>

using namespace vellumo;
using vellumo::test::chromeApp;
using vellumo::test::zoomApp;
using Lifecycle = AutomaticRecordingLifecycle;
using Transition = Lifecycle::DetectorTransition;
using Op = Transition::Operation;
using Trigger = Lifecycle::StopTrigger;

TEST(AutomaticRecordingLifecycle, ChangesGiveTransitionsAndRaiseTheGeneration)
{
    Lifecycle lifecycle;
    EXPECT_EQ(lifecycle.setDetectionEnabled(true), (Transition{Op::start, 1, false}));
    // Repeating the present state is no change: no transition, and the generation stays at 1.
    EXPECT_EQ(lifecycle.setDetectionEnabled(true), std::nullopt);
    EXPECT_EQ(lifecycle.generation(), 1u);
    EXPECT_TRUE(lifecycle.isCurrent(1));
    EXPECT_EQ(lifecycle.systemWillSleep(), (Transition{Op::stop, 2, false}));
    // 2 is the latest generation, yet it is not current: being current also takes detection that
    // is enabled and a system that is awake.
    EXPECT_FALSE(lifecycle.isCurrent(2)); // asleep
    EXPECT_EQ(lifecycle.systemWillSleep(), std::nullopt);
    EXPECT_EQ(lifecycle.systemDidWake(), (Transition{Op::start, 3, false}));
    EXPECT_EQ(lifecycle.systemDidWake(), std::nullopt);

    lifecycle.setRecordingOrigin(Lifecycle::Origin::automatic(zoomApp()));
    // The last field is true because detection is switched off while an automatic recording is
    // set. The stop at the next sleep has a manual origin and expects false.
    EXPECT_EQ(lifecycle.setDetectionEnabled(false), (Transition{Op::stop, 4, true}));
    lifecycle.setRecordingOrigin(Lifecycle::Origin::manual());
    EXPECT_EQ(lifecycle.setDetectionEnabled(true), (Transition{Op::start, 5, false}));
    EXPECT_EQ(lifecycle.systemWillSleep(), (Transition{Op::stop, 6, false}));
    // Switched while asleep: no transition, yet the generation moves; the wake starts.
    EXPECT_EQ(lifecycle.setDetectionEnabled(false), std::nullopt);
    // Sleep gave 6, and the two switches give 7 and 8 without a transition, so the wake below
    // starts with 9.
    EXPECT_EQ(lifecycle.setDetectionEnabled(true), std::nullopt);
    EXPECT_EQ(lifecycle.generation(), 8u);
    EXPECT_EQ(lifecycle.systemDidWake(), (Transition{Op::start, 9, false}));

    EXPECT_EQ(lifecycle.shutdown(), (Transition{Op::shutdown, 10, false}));
    EXPECT_EQ(lifecycle.shutdown(), std::nullopt);
    EXPECT_EQ(lifecycle.setDetectionEnabled(false), std::nullopt);
    EXPECT_EQ(lifecycle.systemWillSleep(), std::nullopt);
    EXPECT_EQ(lifecycle.generation(), 10u);
    // The range covers the final generation 10 and one beyond it: after shutdown no number counts
    // as current, and later calls change nothing.
    for (std::uint64_t g = 0; g < 12; ++g) EXPECT_FALSE(lifecycle.isCurrent(g));
    EXPECT_TRUE(lifecycle.isShuttingDown());
}

TEST(AutomaticRecordingLifecycle, SleepWhileDisabledOnlyMovesTheGeneration)
{
    Lifecycle lifecycle;
    // The detector isn't running, so there is nothing to stop or start, but sleep and wake still
    // raise the generation from 0 to 1 to 2.
    EXPECT_EQ(lifecycle.systemWillSleep(), std::nullopt);
    EXPECT_EQ(lifecycle.generation(), 1u);
    EXPECT_EQ(lifecycle.systemDidWake(), std::nullopt);
    EXPECT_EQ(lifecycle.generation(), 2u);
}

TEST(AutomaticRecordingLifecycle, OnlyAnAutomaticRecordingMayBeStoppedByDetection)
{
    // The end of a meeting stops a recording only if its source is the one that started it.
    // Disabling and sleep stop an automatic recording whatever its source. A manual recording, or
    // none, is left alone.
    struct Case {
        std::optional<Lifecycle::Origin> origin;
        Trigger trigger;
        bool stops;
    } cases[] = {
        {Lifecycle::Origin::automatic(zoomApp()), Trigger::meetingEnded(zoomApp()), true},
        {Lifecycle::Origin::automatic(zoomApp()), Trigger::meetingEnded(chromeApp()), false},
        {Lifecycle::Origin::automatic(zoomApp()), Trigger::automaticDetectionDisabled(), true},
        {Lifecycle::Origin::automatic(zoomApp()), Trigger::systemSleep(), true},
        {Lifecycle::Origin::manual(), Trigger::meetingEnded(zoomApp()), false},
        {Lifecycle::Origin::manual(), Trigger::automaticDetectionDisabled(), false},
        {Lifecycle::Origin::manual(), Trigger::systemSleep(), false},
        {std::nullopt, Trigger::systemSleep(), false},
        {std::nullopt, Trigger::meetingEnded(zoomApp()), false},
    };
    for (const auto& c : cases) {
        Lifecycle lifecycle;
        lifecycle.setRecordingOrigin(c.origin);
        EXPECT_EQ(lifecycle.shouldStopRecording(c.trigger), c.stops);
    }

    Lifecycle lifecycle;
    lifecycle.setRecordingOrigin(Lifecycle::Origin::automatic(zoomApp()));
    // Taking the origin also clears it, so a second take finds nothing and one recording can't be
    // handled twice.
    EXPECT_EQ(lifecycle.takeRecordingOrigin(), Lifecycle::Origin::automatic(zoomApp()));
    EXPECT_EQ(lifecycle.takeRecordingOrigin(), std::nullopt);
}
