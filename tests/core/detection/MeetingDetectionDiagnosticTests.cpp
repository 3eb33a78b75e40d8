/*
 * Pins the wording of detection diagnostics and follows them to the two places that take them: a
 * bounded log buffer and a sink that hands them to a handler on another thread. A diagnostic has a
 * full text, a flag for privacy, and a reduced text that exists only when the flag is set. The
 * buffer turns diagnostics into numbered lines and leaves out uneventful polls unless it is
 * verbose. The default timings of the reducer are checked here as well.
 */
#include "detection/MeetingDetectionDiagnostic.h"
#include "detection/MeetingDetectionDiagnosticSink.h"
#include "detection/MeetingDetectionLogBuffer.h"
#include "detection/MeetingDetectionReducerConfiguration.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

using namespace vellumo;
using D = MeetingDetectionDiagnostic;

namespace {

MeetingSource zoom() { return {"app:/Applications/zoom.us.app", "Zoom", MeetingSourceTier::meetingApplication}; }
MeetingSource chrome() { return {"app:/Applications/Google Chrome.app", "Chrome", MeetingSourceTier::browser}; }

// Gives a time that many seconds after the clock's epoch, so expected times don't depend on when
// the test runs.
SystemTime at(long long seconds) { return SystemTime{std::chrono::seconds(seconds)}; }

} // namespace

TEST(MeetingDetectionDiagnostic, TextOfEveryCase)
{
    // A source is written as its display name followed by its key in brackets.
    const std::string zoomLabel = "Zoom [app:/Applications/zoom.us.app]";
    // The last field is the privacy flag. It is set for the detector's own state and for poll
    // trouble, and unset where a source is named or where a setting, sleep, wake, a suppression or
    // the safety limit is reported.
    struct Case {
        D diagnostic;
        std::string text;
        bool safe;
    } cases[] = {
        {D::detectionSettingChanged(true), "automatic detection enabled", false},
        {D::detectionSettingChanged(false), "automatic detection disabled", false},
        {D::pollFailed("status -50"), "snapshot failed: status -50", true},
        {D::pollIncomplete(1), "snapshot incomplete: 1 process(es) unreadable", true},
        {D::automaticRecordingStarted(zoom()), "automatic recording started: " + zoomLabel, false},
        {D::automaticRecordingStartFailed(zoom(), "no input device"),
         "automatic recording start failed for " + zoomLabel + ": no input device", false},
        {D::automaticRecordingStopped(zoom(), MeetingDetectionRecordingStopReason::systemSleep),
         "automatic recording stopped for " + zoomLabel + ": system sleep", false},
        {D::automaticRecordingStopped(zoom(), MeetingDetectionRecordingStopReason::safetyLimit),
         "automatic recording stopped for " + zoomLabel + ": eight-hour safety limit", false},
        {D::safetyLimitReached(), "eight-hour safety limit reached: no recording origin", false},
        {D::safetyLimitReached(AutomaticRecordingOrigin::manual()), "eight-hour safety limit reached: manual recording",
         false},
        {D::safetyLimitReached(AutomaticRecordingOrigin::automatic(zoom())),
         "eight-hour safety limit reached: automatic " + zoomLabel + " recording", false},
        {D::detectionUnhealthy(60), "detection unhealthy: 60 consecutive unusable polls", true},
        {D::detectorStarted(), "detector started", true},
        {D::detectorStopped(), "detector stopped", true},
        {D::systemWillSleep(), "system will sleep", false},
        {D::systemDidWake(), "system did wake", false},
        {D::currentMeetingSuppressed(), "current meeting suppressed", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.diagnostic.text(), c.text);
        EXPECT_EQ(c.diagnostic.isPrivacySafe(), c.safe) << c.text;
    }
}

TEST(MeetingDetectionDiagnostic, PrivacySafeTextLeavesOutThePollFailureDetail)
{
    // The flag alone doesn't make the full text fit to share: a failed poll is flagged, yet its
    // detail may hold names, so the reduced text drops it.
    EXPECT_EQ(D::pollFailed("Jane's secret process").privacySafeText(), "snapshot failed");
    EXPECT_EQ(D::detectorStarted().privacySafeText(), "detector started");
    // An unflagged diagnostic gives no reduced text at all, so callers have to handle the empty
    // optional.
    EXPECT_EQ(D::automaticRecordingStarted(zoom()).privacySafeText(), std::nullopt);
}

TEST(MeetingDetectionDiagnostic, StopReasonTexts)
{
    using R = MeetingDetectionRecordingStopReason;
    // The texts for system sleep and the safety limit also end the stopped-recording lines in the
    // case table above, so a new wording has to be changed in both places.
    EXPECT_EQ(toString(R::manual), "manual stop");
    EXPECT_EQ(toString(R::meetingEnded), "meeting activity ended");
    EXPECT_EQ(toString(R::detectionDisabled), "automatic detection disabled");
    EXPECT_EQ(toString(R::systemSleep), "system sleep");
    EXPECT_EQ(toString(R::safetyLimit), "eight-hour safety limit");
    EXPECT_EQ(toString(R::shutdown), "app shutdown");
}

TEST(MeetingDetectionDiagnostic, PollLineOfAnEmptyPollIsAllNone)
{
    // An empty part is written as "none" and not left out, so a poll line keeps its five parts.
    EXPECT_EQ(D::pollSucceeded({}, {}, {}).text(),
              "poll: processes=none; resolved=none; excluded=none; active=none; events=none");
}

TEST(MeetingDetectionDiagnostic, PollLineListsEveryPartInItsOrder)
{
    // Listed out of order on purpose. Bundle id sorts before pid, since pid 55 with an empty id
    // comes ahead of pid 12. The two entries that share id and pid come out with object 3 (both
    // off) before object 7 (both on).
    std::vector<AudioProcessSnapshot> processes = {
        {7, 300, "us.zoom.xos", std::string("/a"), true, true, ""},
        {9, 12, "com.google.Chrome.helper", std::nullopt, false, true, ""},
        {3, 300, "us.zoom.xos", std::nullopt, false, false, ""},
        {4, 55, "", std::nullopt, true, false, ""},
        {5, 66, "com.tessaloom.vellumo", std::nullopt, true, true, ""},
    };
    MeetingActivityClassification classification;
    // Given out of order; printed in source order (tier, then key).
    classification.activities.push_back({chrome(), {"com.google.Chrome.helper"}, {12}, false, true});
    classification.activities.push_back({zoom(), {"us.zoom.xos"}, {301, 300}, true, true});
    classification.excludedBundleIDs = {"com.tessaloom.vellumo"};
    // Events keep the order in which they are given, unlike the processes and activities.
    std::vector<MeetingDetectionEvent> events = {MeetingDetectionEvent::started(zoom()),
                                                 MeetingDetectionEvent::ended(chrome())};

    // The pids 301 and 300 are printed in ascending order. The browser has output but no input, so
    // it is resolved and yet missing from the active part. The excluded process still appears
    // among the processes.
    EXPECT_EQ(D::pollSucceeded(processes, classification, events).text(),
              "poll: processes= pid=55 input=on output=off, "
              "com.google.Chrome.helper pid=12 input=off output=on, "
              "com.tessaloom.vellumo pid=66 input=on output=on, "
              "us.zoom.xos pid=300 input=off output=off, "
              "us.zoom.xos pid=300 input=on output=on; "
              "resolved=Zoom [app:/Applications/zoom.us.app] input=on output=on pids=300,301, "
              "Chrome [app:/Applications/Google Chrome.app] input=off output=on pids=12; "
              "excluded=com.tessaloom.vellumo; "
              "active=Zoom [app:/Applications/zoom.us.app]; "
              "events=started Zoom [app:/Applications/zoom.us.app], ended Chrome [app:/Applications/Google Chrome.app]");
}

TEST(MeetingDetectionDiagnostic, EqualityComparesSourcesByKey)
{
    MeetingSource renamed = zoom();
    renamed.displayName = "Zoom Workplace";
    // A new display name with the same key still compares equal, so a test that cares about the
    // name has to compare the text.
    EXPECT_EQ(D::automaticRecordingStarted(zoom()), D::automaticRecordingStarted(renamed));
    EXPECT_NE(D::automaticRecordingStarted(zoom()), D::automaticRecordingStarted(chrome()));
    EXPECT_NE(D::detectorStarted(), D::detectorStopped());
    EXPECT_NE(D::pollIncomplete(1), D::pollIncomplete(2));
}

TEST(MeetingDetectionReducerConfiguration, DefaultsAreTheApplicationsTimings)
{
    // The engine tests count polls against these defaults: a start after 3 s, an end after 20 s
    // without the meeting, and a warning at 60 unusable polls. Changing one shifts the numbers
    // expected there.
    MeetingDetectionReducerConfiguration configuration;
    EXPECT_EQ(configuration.startDebounce.count(), 3.0);
    EXPECT_EQ(configuration.stopGrace.count(), 20.0);
    EXPECT_EQ(configuration.minimumStartSamples, 3);
    EXPECT_EQ(configuration.maximumSampleGap.count(), 3.0);
    EXPECT_EQ(configuration.unhealthyFailureThreshold, 60);
}

TEST(MeetingDetectionLogBuffer, KeepsTheNewestLinesUpToItsCapacity)
{
    MeetingDetectionLogBuffer buffer(3, false);
    for (int i = 0; i < 5; ++i) buffer.append(D::detectorStarted(), at(i));
    ASSERT_EQ(buffer.entries.size(), 3u);
    EXPECT_EQ(buffer.entries[0].sequence, 2u);
    EXPECT_EQ(buffer.entries[2].sequence, 4u);
    EXPECT_EQ(buffer.entries[2].timestamp, at(4));

    buffer.clear();
    EXPECT_TRUE(buffer.entries.empty());
    buffer.append(D::systemDidWake(), at(9));
    // clear empties the list but doesn't restart the numbering: after 0 to 4 the next line is 5,
    // so a number isn't given out twice.
    EXPECT_EQ(buffer.entries.front().sequence, 5u);
}

TEST(MeetingDetectionLogBuffer, FlattensLineBreaks)
{
    MeetingDetectionLogBuffer buffer;
    // "\r\n" counts as one break and becomes a single space, so an entry stays on one line.
    buffer.append(D::pollFailed("a\r\nb\nc"), at(0));
    EXPECT_EQ(buffer.entries.front().message, "snapshot failed: a b c");
}

TEST(MeetingDetectionLogBuffer, PollsAreWrittenInFullOnlyWhenVerbose)
{
    auto quietPoll = D::pollSucceeded({}, {}, {});
    auto eventfulPoll = D::pollSucceeded({}, {}, {MeetingDetectionEvent::started(zoom())});

    MeetingDetectionLogBuffer quiet(1000, false);
    // A poll without events leaves no line in the quiet buffer and uses up no number, so the
    // eventful poll that follows gets sequence 0.
    quiet.append(quietPoll, at(0));
    EXPECT_TRUE(quiet.entries.empty());
    quiet.append(eventfulPoll, at(1));
    ASSERT_EQ(quiet.entries.size(), 1u);
    EXPECT_EQ(quiet.entries[0].message, "source started: Zoom [app:/Applications/zoom.us.app]");
    EXPECT_EQ(quiet.entries[0].sequence, 0u);

    MeetingDetectionLogBuffer verbose(1000, true);
    verbose.append(eventfulPoll, at(1));
    // One append gives two lines here: the poll in full, then the same event line that the quiet
    // buffer writes.
    ASSERT_EQ(verbose.entries.size(), 2u);
    EXPECT_EQ(verbose.entries[0].message, eventfulPoll.text());
    EXPECT_EQ(verbose.entries[1].message, "source started: Zoom [app:/Applications/zoom.us.app]");
}

TEST(MeetingDetectionDiagnosticSink, DeliversInOrderOffTheCallersThread)
{
    std::mutex mutex;
    std::vector<std::string> seen;
    std::vector<SystemTime> times;
    bool offCaller = true;
    const auto caller = std::this_thread::get_id();
    // The handler runs on the sink's thread, hence the mutex. The sink is declared after the
    // locals it refers to, so it is destroyed before them.
    MeetingDetectionDiagnosticSink sink([&](const D& diagnostic, SystemTime time) {
        std::lock_guard lock(mutex);
        seen.push_back(diagnostic.text());
        times.push_back(time);
        // Stays true only if each delivery came from another thread; a single one on the caller's
        // thread makes it false for good.
        offCaller = offCaller && std::this_thread::get_id() != caller;
    });
    for (int i = 0; i < 100; ++i) sink.record(D::pollIncomplete(i), at(i));
    // record doesn't wait for delivery. Without the drain the checks below could run while entries
    // are still on their way.
    sink.drain();

    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[i], D::pollIncomplete(i).text());
        // The handler gets the time given to record, not the time of delivery.
        EXPECT_EQ(times[i], at(i));
    }
    EXPECT_TRUE(offCaller);
}
