/*
 * Checks how a recording is put into words and how the presentation model moves between idle,
 * recording and blocked. The text checks call static functions with fixed seconds, zones and
 * locales. The model checks follow a set order: markStarted stores the origin and start time,
 * showRecording then makes the recording visible, and updateInput changes the level of a visible
 * recording. Observers count notifications on the state and on the header separately, because the
 * two change at different rates.
 */
#include "recording/RecordingPresentationModel.h"
#include "TestSupport.h"

#include "Strings.h"

#include <gtest/gtest.h>

using namespace vellumo;
using namespace vellumo::test;
using namespace std::chrono_literals;

namespace {

// Dereferences the parse result directly, so the text passed in has to be a valid ISO 8601 time.
SystemTime at(const char* iso) { return *Iso8601::parse(iso); }

// Sets the level and leaves the other fields at their defaults, so two snapshots made from the
// same number compare equal.
InputLevelSnapshot level(double value)
{
    InputLevelSnapshot snapshot;
    snapshot.level = value;
    return snapshot;
}

} // namespace

TEST(RecordingPresentation, ClockText)
{
    // Fractions are cut off, not rounded, so 59.9 stays at 0:59, and negative time shows as zero.
    // The hour field appears from 3600 on: 3725 is 1 h, 2 min and 5 s.
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00"},        {0.99, "0:00"},        {-5, "0:00"},          {59.9, "0:59"},      {61, "1:01"},
        {3599.99, "59:59"}, {3600, "1:00:00"},     {3725, "1:02:05"},     {36000, "10:00:00"}, {28800, "8:00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingPresentation::clockText(c.seconds), c.text) << c.seconds;
    }
}

TEST(RecordingPresentation, SpokenDurationInMinutesAndSeconds)
{
    // The expected texts are English, so the language and locale are fixed here and do not depend
    // on the machine running the test.
    ScopedEnv language("LANGUAGE", "en_US");
    ScopedEnv all("LC_ALL", "en_US.UTF-8");
    // Minutes are not carried into hours: 3725 is 62 times 60 plus 5. A zero seconds part is
    // dropped after whole minutes, yet a duration of zero still says "0 seconds".
    EXPECT_EQ(RecordingPresentation::spokenDuration(3725), "62 minutes, 5 seconds");
    EXPECT_EQ(RecordingPresentation::spokenDuration(120), "2 minutes");
    EXPECT_EQ(RecordingPresentation::spokenDuration(4.2), "5 seconds"); // rounded up
    EXPECT_EQ(RecordingPresentation::spokenDuration(61), "1 minute, 1 second");
    EXPECT_EQ(RecordingPresentation::spokenDuration(-3), "0 seconds");
}

TEST(RecordingPresentation, NotFinalisedTimeSaysTodayYesterdayOrTheDate)
{
    const std::string zone = "Europe/Berlin";
    const std::string locale = "en-US";
    const SystemTime recorded = at("2025-03-04T22:30:00Z"); // 23:30 in Berlin
    // Five minutes later it is 23:35 in Berlin, still the same day, so the time stands alone. It
    // is reused below as the argument of the longer texts.
    const std::string time = RecordingPresentation::notFinalisedTime(recorded, recorded + 5min, zone, locale);
    // The gap before PM is a narrow no-break space, U+202F; an ordinary space would not match.
    EXPECT_EQ(time, "11:30\u202fPM");

    // Asked at 00:10 the next day: yesterday.
    EXPECT_EQ(RecordingPresentation::notFinalisedTime(recorded, at("2025-03-04T23:10:00Z"), zone, locale),
              Strings::format("recording.notFinalised.yesterday",
                              "Time of a recording made yesterday whose session details were not saved.", {time}));
    // Two days later: time and date.
    EXPECT_EQ(RecordingPresentation::notFinalisedTime(recorded, at("2025-03-06T09:00:00Z"), zone, locale),
              Strings::format("recording.notFinalised.date",
                              "Time and date of a recording whose session details were not saved.",
                              {time, "Mar 4, 2025"}));
    // The same instant is "today" in a zone where it is still that day.
    EXPECT_EQ(RecordingPresentation::notFinalisedTime(recorded, at("2025-03-04T23:10:00Z"), "America/New_York", locale),
              "5:30\u202fPM");
}

TEST(RecordingPresentationModel, ShowsARecordingOnlyOnceStarted)
{
    RecordingPresentationModel model;
    int stateChanges = 0;
    int chromeChanges = 0;
    // Registering an observer does not call it, since both counts are still zero after the ignored
    // showRecording below.
    model.state.observe([&](const RecordingSurfaceState&) { ++stateChanges; });
    model.chrome.observe([&](const std::optional<RecordingChrome>&) { ++chromeChanges; });

    model.showRecording(1, level(0.5)); // before markStarted: nothing
    EXPECT_TRUE(model.state().isIdle());
    EXPECT_FALSE(model.isRecording());
    EXPECT_EQ(stateChanges, 0);

    const SystemTime start = at("2025-03-04T09:30:00Z");
    model.markStarted(RecordingSnapshot::Origin::automatic("Video call"), start);
    // Marking the start does not yet show anything; the first showRecording after it does.
    EXPECT_TRUE(model.state().isIdle());
    model.showRecording(0, level(0.1));
    // Asserts instead of expecting, because the next lines dereference the recording.
    ASSERT_TRUE(model.state().recording());
    EXPECT_EQ(model.state().recording()->elapsedText, "0:00");
    EXPECT_TRUE(model.isRecording());
    EXPECT_EQ(model.chrome(), (RecordingChrome{RecordingSnapshot::Origin::automatic("Video call"), "0:00"}));

    // Within the same second the state changes, the header does not.
    model.showRecording(0.4, level(0.1));
    // The two changes are the calls with 0 and 0.4. The header holds only the origin and the clock
    // text, which is "0:00" both times, so it notified once; at 1.2 the text becomes "0:01" and it
    // notifies again.
    EXPECT_EQ(stateChanges, 2);
    EXPECT_EQ(chromeChanges, 1);
    model.showRecording(1.2, level(0.1));
    EXPECT_EQ(chromeChanges, 2);

    model.updateInput(level(0.7));
    EXPECT_EQ(model.state().recording()->input, level(0.7));
    // A new level keeps the elapsed time from the last showRecording.
    EXPECT_EQ(model.state().recording()->elapsed, 1.2);
    const int before = stateChanges;
    model.updateInput(level(0.7)); // an equal value notifies no one
    EXPECT_EQ(stateChanges, before);
}

TEST(RecordingPresentationModel, BlockedAndIdleEndTheRecordingPresentation)
{
    RecordingPresentationModel model;
    model.markStarted(RecordingSnapshot::Origin::manual(), at("2025-03-04T09:30:00Z"));
    model.showRecording(5, level(0.2));
    model.showBlocked(RecordingBlockedState::microphoneDenied());
    EXPECT_EQ(model.state(), RecordingSurfaceState::blocked(RecordingBlockedState::microphoneDenied()));
    EXPECT_FALSE(model.isRecording());
    // Blocking clears the header, origin and start time together, so nothing of the old recording
    // is left behind.
    EXPECT_FALSE(model.chrome());
    EXPECT_FALSE(model.origin());
    EXPECT_FALSE(model.startedAt());

    model.updateInput(level(0.9)); // nothing while blocked
    EXPECT_EQ(model.state(), RecordingSurfaceState::blocked(RecordingBlockedState::microphoneDenied()));
    model.showIdle();
    EXPECT_TRUE(model.state().isIdle());
    // A late level reading must not bring a finished recording back.
    model.updateInput(level(0.9));
    EXPECT_TRUE(model.state().isIdle());
}

// The decision depends on the surface alone, and a recording in progress also answers yes, so this
// result does not tell whether a start would be accepted.
TEST(RecordingRetryDecision, OnlyDeniedMicrophoneAccessPreventsARetry)
{
    RecordingSnapshot snapshot;
    EXPECT_TRUE(RecordingRetryDecision::canRetry(RecordingSurfaceState::idle()));
    EXPECT_TRUE(RecordingRetryDecision::canRetry(RecordingSurfaceState::recording(snapshot)));
    EXPECT_TRUE(RecordingRetryDecision::canRetry(RecordingSurfaceState::blocked(RecordingBlockedState::failedToStart())));
    EXPECT_TRUE(RecordingRetryDecision::canRetry(RecordingSurfaceState::blocked(RecordingBlockedState::notFinalised("9:30"))));
    EXPECT_FALSE(RecordingRetryDecision::canRetry(RecordingSurfaceState::blocked(RecordingBlockedState::microphoneDenied())));
}
