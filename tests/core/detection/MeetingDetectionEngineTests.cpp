/*
 * Runs the polling engine on a clock that the tests control, so meetings lasting many seconds are
 * played without waiting. A script supplies what each poll sees, a pacer replaces the pause
 * between polls and holds the loop at a chosen count, and an observer gathers events and
 * diagnostics. The usual course is to start the engine, let the pacer run to a total number of
 * polls, and then read the observer while the loop is parked. Other tests check stops, restarts,
 * stale generations and suppression.
 */
#include "DetectionTestSupport.h"

#include "detection/MeetingDetectionEngine.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace vellumo;
using vellumo::test::audioProcess;
using D = MeetingDetectionDiagnostic;

namespace {

// What a poll sees: the script is called with the poll's number (from 0) and may throw.
class ScriptedSnapshots : public AudioProcessSnapshotProviding {
public:
    explicit ScriptedSnapshots(std::function<AudioProcessListing(int)> script) : script_(std::move(script)) {}
    // The counter goes up before the script runs, so a poll that throws is counted too.
    AudioProcessListing snapshot() override { return script_(polls_++); }
    int polls() const { return polls_.load(); }

private:
    std::function<AudioProcessListing(int)> script_;
    // Atomic because the engine's thread counts while the test and the hooks read.
    std::atomic<int> polls_{0};
};

AudioProcessListing zoomInCall()
{
    // The second value is the number of processes that couldn't be read. Zero makes this a
    // complete, usable poll.
    return {{audioProcess(300, "zoom", "/usr/bin/zoom", true, true)}, 0};
}

// Paces the polling: elapsed time moves one interval per pause, and the loop parks in
// its pause once the allowed number of polls was taken, until the test allows more.
class PollPacer {
public:
    // The functions returned here refer to this pacer, so it has to outlive the engine. The tests
    // declare it first for that reason.
    MeetingDetectionEngine::Timing timing(std::function<void()> beforeSample = {})
    {
        MeetingDetectionEngine::Timing timing;
        timing.elapsedTime = [this] {
            std::lock_guard lock(mutex_);
            return MeetingDetectionEngine::Duration(elapsed_);
        };
        timing.sleep = [this](MeetingDetectionEngine::Duration duration, std::stop_token token) {
            std::unique_lock lock(mutex_);
            // The budget of pauses is used up. The loop notes where it stopped, wakes runUntil and
            // waits for more budget or a stop.
            if (pauses_ >= allowedPauses_) {
                parkedAfter_ = pauses_;
                changed_.notify_all();
                // The token wakes the wait when the engine is stopped; otherwise stopping a parked
                // loop would hang. A stop also wins when more pauses were allowed at the same
                // moment.
                if (!changed_.wait(lock, token, [&] { return pauses_ < allowedPauses_; }) || token.stop_requested())
                    return false;
            }
            ++pauses_;
            // Time moves here and nowhere else. With one-second pauses, the first task's poll
            // number n therefore takes place at n - 1 seconds.
            elapsed_ += duration.count();
            return true;
        };
        timing.now = [] { return SystemTime{}; };
        timing.beforeSample = std::move(beforeSample);
        return timing;
    }

    // Lets the loop run until it paused `polls - 1` times in all (a new task's first poll
    // needs no pause), and waits until it parks.
    void runUntil(int polls)
    {
        std::unique_lock lock(mutex_);
        // runUntil(26) allows 25 pauses, so the 26th poll takes place at 25 s. Pauses are counted
        // across restarts, so each further task adds one poll to the total. The number must not be
        // lower than what was already allowed and used, or the wait below would not end.
        allowedPauses_ = polls - 1;
        changed_.notify_all();
        // The loop parks after a poll has been worked through, so events of that poll have reached
        // the observer when this returns.
        changed_.wait(lock, [&] { return parkedAfter_ == allowedPauses_; });
    }

    // Lets the loop take `polls` polls in all without waiting for it.
    void allow(int polls)
    {
        std::lock_guard lock(mutex_);
        allowedPauses_ = polls - 1;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    double elapsed_ = 0;
    int pauses_ = 0;
    int allowedPauses_ = 0;
    // Starts at -1 because 0 is a real parking place: runUntil(1) would otherwise return before
    // the first poll.
    int parkedAfter_ = -1;
};

// Events with the number of polls taken when each arrived; diagnostics as their texts.
struct EngineObserver {
    // Guards both lists, which are filled from the engine's and the sink's threads and read by the
    // test.
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<std::string> diagnostics;
    // Declared after the mutex and the list its handler uses, so these exist before the sink can
    // deliver anything.
    std::shared_ptr<MeetingDetectionDiagnosticSink> sink =
        std::make_shared<MeetingDetectionDiagnosticSink>([this](const D& diagnostic, SystemTime) {
            std::lock_guard lock(mutex);
            diagnostics.push_back(diagnostic.text());
        });

    MeetingDetectionEngine::EventHandler handler(std::string name, const ScriptedSnapshots& provider)
    {
        // The provider is held by reference and must outlive the handler. The name tells apart the
        // handlers of successive starts.
        return [this, name, &provider](const MeetingDetectionEvent& event) {
            std::lock_guard lock(mutex);
            events.push_back(name + (event.kind == MeetingDetectionEvent::Kind::started ? " started " : " ended ") +
                             event.source.key + " @" + std::to_string(provider.polls()));
        };
    }
    std::vector<std::string> takeEvents()
    {
        std::lock_guard lock(mutex);
        // Takes the events and leaves the list empty, so each call returns just what came since
        // the last one.
        return std::exchange(events, {});
    }
    std::vector<std::string> takeDiagnostics()
    {
        // The drain has to come before the lock: the sink's handler needs the same mutex, and
        // waiting for it while holding the mutex would deadlock.
        sink->drain();
        std::lock_guard lock(mutex);
        return std::exchange(diagnostics, {});
    }
};

long long countStartingWith(const std::vector<std::string>& lines, const std::string& lead)
{
    return std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return line.starts_with(lead); });
}

} // namespace

TEST(MeetingDetectionEngine, ReportsAMeetingStartAndEndOnItsOwnTimeline)
{
    auto provider = std::make_shared<ScriptedSnapshots>(
        [](int poll) { return poll < 5 ? zoomInCall() : AudioProcessListing{}; });
    PollPacer pacer;
    EngineObserver observer;
    MeetingDetectionEngine engine(provider, std::chrono::seconds(1), {}, observer.sink, pacer.timing());
    engine.start(observer.handler("h", *provider));
    // Three seconds are reached at the fourth poll, hence @4. Polls 0 to 4 show the meeting, poll
    // 5 is the first without it, and 25 s falls on the 26th poll, hence @26.
    pacer.runUntil(26);
    // Seen first at 0 s, started at 3 s; gone from 5 s, ended 20 s later.
    EXPECT_EQ(observer.takeEvents(),
              (std::vector<std::string>{"h started bundle:zoom @4", "h ended bundle:zoom @26"}));
    auto diagnostics = observer.takeDiagnostics();
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_EQ(diagnostics.front(), "detector started");
    EXPECT_EQ(countStartingWith(diagnostics, "poll: "), 26);
    // Entry 0 is the line for the start of the detector, so entry 4 is the fourth poll, the one
    // that reports the event. Either spelling of the display name is accepted.
    EXPECT_TRUE(diagnostics[4].ends_with("events=started Zoom [bundle:zoom]") ||
                diagnostics[4].ends_with("events=started zoom [bundle:zoom]"))
        << diagnostics[4];

    engine.stop();
    EXPECT_FALSE(engine.isPolling());
    EXPECT_EQ(observer.takeDiagnostics(), (std::vector<std::string>{"detector stopped"}));
    engine.stop(); // stopping a stopped engine records nothing
    EXPECT_TRUE(observer.takeDiagnostics().empty());
}

TEST(MeetingDetectionEngine, UnusablePollsPauseTheTimelineAndSixtyInARowAreUnhealthy)
{
    // 60 failures, one usable poll, 60 more failures, then one incomplete poll.
    auto provider = std::make_shared<ScriptedSnapshots>([](int poll) -> AudioProcessListing {
        // An empty listing with nothing unreadable is a usable poll, and it breaks the row of
        // failures. Without it there would be no second warning.
        if (poll == 60) return {};
        if (poll == 121) return {{}, 2};
        throw SnapshotError("sound server: connection refused", 6);
    });
    PollPacer pacer;
    EngineObserver observer;
    MeetingDetectionEngine engine(provider, std::chrono::seconds(1), {}, observer.sink, pacer.timing());
    // The engine also runs without an event handler; diagnostics still reach the sink.
    engine.start(nullptr);
    pacer.runUntil(122);
    auto diagnostics = observer.takeDiagnostics();
    std::vector<std::size_t> unhealthy;
    for (std::size_t i = 0; i < diagnostics.size(); ++i)
        if (diagnostics[i].starts_with("detection unhealthy")) unhealthy.push_back(i);
    ASSERT_EQ(unhealthy.size(), 2u);
    EXPECT_EQ(diagnostics[unhealthy[0]], "detection unhealthy: 60 consecutive unusable polls");
    // Before the sixtieth failure's own line: detector started, 59 failures, unhealthy, the 60th.
    EXPECT_EQ(unhealthy[0], 60u);
    EXPECT_EQ(diagnostics[61], "snapshot failed: sound server: connection refused");
    // Entry 62 is the usable poll and entries 63 to 121 are 59 more failures, so the second
    // warning comes at 122, again just ahead of the failure that completes the sixty.
    EXPECT_EQ(unhealthy[1], 122u);
    // The incomplete poll makes it 61 in a row but brings no third warning: a row is reported
    // once, when it reaches the threshold.
    EXPECT_EQ(diagnostics.back(), "snapshot incomplete: 2 process(es) unreadable");
    EXPECT_EQ(countStartingWith(diagnostics, "snapshot failed"), 120);

    // Only the interval ending in the one usable poll counted.
    EXPECT_EQ(engine.timeline().elapsed, MeetingDetectionEngine::Duration(1.0));
}

TEST(MeetingDetectionEngine, FailedPollsInBetweenDelayTheStart)
{
    auto provider = std::make_shared<ScriptedSnapshots>([](int poll) {
        // A failed poll neither ends the candidate meeting nor lets time count for it.
        if (poll % 2 == 1) throw SnapshotError("lost", 1);
        return zoomInCall();
    });
    PollPacer pacer;
    EngineObserver observer;
    MeetingDetectionEngine engine(provider, std::chrono::seconds(1), {}, observer.sink, pacer.timing());
    engine.start(observer.handler("h", *provider));
    pacer.runUntil(8);
    // Usable polls at 0, 2, 4, 6 s advance the timeline by 1 s each: the start comes at 6 s, not 3 s.
    EXPECT_EQ(observer.takeEvents(), (std::vector<std::string>{"h started bundle:zoom @7"}));
}

TEST(MeetingDetectionEngine, ARunningTaskKeepsItsHandlerUntilStopped)
{
    auto provider = std::make_shared<ScriptedSnapshots>([](int) { return zoomInCall(); });
    auto lifecycle = std::make_shared<AutomaticRecordingLifecycle>();
    const auto generation = lifecycle->setDetectionEnabled(true)->generation;
    PollPacer pacer;
    EngineObserver observer;
    MeetingDetectionEngine engine(provider, std::chrono::seconds(1), {}, observer.sink, pacer.timing());
    engine.startIfCurrent(lifecycle, generation, observer.handler("first", *provider));
    // Two polls make the meeting a candidate that hasn't been reported yet, so the event is still
    // to come when the second handler is offered.
    pacer.runUntil(2);
    engine.startIfCurrent(lifecycle, generation, observer.handler("second", *provider));
    pacer.runUntil(5);
    EXPECT_EQ(observer.takeEvents(), (std::vector<std::string>{"first started bundle:zoom @4"}));

    // Replay repeats the start of the meeting in progress and changes nothing.
    const auto before = engine.reducerState();
    // The event arrives on the calling thread before this returns. The loop is parked after five
    // polls, hence @5.
    engine.replayCurrentMeetingStart();
    EXPECT_EQ(observer.takeEvents(), (std::vector<std::string>{"first started bundle:zoom @5"}));
    EXPECT_EQ(engine.reducerState(), before);

    engine.stop();
    // Stopping forgets the meeting in progress, so the next start has to observe it anew for the
    // full three seconds.
    EXPECT_TRUE(std::holds_alternative<MeetingDetectionReducer::Idle>(engine.reducerState()));
    engine.replayCurrentMeetingStart(); // no handler any more
    engine.startIfCurrent(lifecycle, generation, observer.handler("second", *provider));
    // Five polls were taken before the stop. The new task adds one without a pause and two with
    // one, which makes eight. Only two seconds have passed for it, so there is no start yet.
    pacer.runUntil(7); // three polls of the new task
    ASSERT_EQ(provider->polls(), 8);
    // A candidate is not replayed.
    engine.replayCurrentMeetingStart();
    // One more poll brings the new task to three seconds. The event list also shows that neither
    // replay since the stop delivered anything.
    pacer.runUntil(8);
    EXPECT_EQ(observer.takeEvents(), (std::vector<std::string>{"second started bundle:zoom @9"}));

    // Not current: nothing is installed.
    engine.stop();
    // The lifecycle is at the given generation, so a number one higher isn't current and the call
    // does nothing.
    engine.startIfCurrent(lifecycle, generation + 1, observer.handler("third", *provider));
    EXPECT_FALSE(engine.isPolling());
}

TEST(MeetingDetectionEngine, AStopDuringTheStartPreventsTheInstallation)
{
    auto provider = std::make_shared<ScriptedSnapshots>([](int) { return zoomInCall(); });
    EngineObserver observer;
    // The hook needs the engine, but the timing has to exist before the engine is built. The
    // pointer is filled in between.
    MeetingDetectionEngine* self = nullptr;
    MeetingDetectionEngine::Timing timing;
    // Runs inside the start, just before the task is installed, and plays the part of a stop that
    // comes at that moment.
    timing.beforeTaskInstallation = [&self] { self->stop(); };
    MeetingDetectionEngine engine(provider, std::chrono::seconds(1), {}, observer.sink, timing);
    self = &engine;
    engine.start(observer.handler("h", *provider));
    EXPECT_FALSE(engine.isPolling());
    auto lifecycle = std::make_shared<AutomaticRecordingLifecycle>();
    // The same hook acts on this second way of starting, which must give up as well.
    engine.startIfCurrent(lifecycle, lifecycle->setDetectionEnabled(true)->generation,
                          observer.handler("h", *provider));
    EXPECT_FALSE(engine.isPolling());
    EXPECT_EQ(provider->polls(), 0);
    // Not even the start of the detector is recorded, since no task came to be.
    EXPECT_TRUE(observer.takeDiagnostics().empty());
}

TEST(MeetingDetectionEngine, ATaskOfAStaleGenerationStopsByItself)
{
    auto provider = std::make_shared<ScriptedSnapshots>([](int) { return zoomInCall(); });
    auto lifecycle = std::make_shared<AutomaticRecordingLifecycle>();
    const auto generation = lifecycle->setDetectionEnabled(true)->generation;
    PollPacer pacer;
    EngineObserver observer;
    MeetingDetectionEngine engine(provider, std::chrono::seconds(1), {}, observer.sink,
                                  pacer.timing([&] {
                                      // Called before each sample. Ahead of the third one the
                                      // system goes to sleep, which makes the generation stale, so
                                      // the engine has to check it again after this hook and
                                      // before sampling.
                                      if (provider->polls() == 2) lifecycle->systemWillSleep();
                                  }));
    engine.startIfCurrent(lifecycle, generation, observer.handler("h", *provider));
    pacer.runUntil(2);
    // runUntil can't be used here: the loop ends by itself and doesn't park again, so that wait
    // would hang.
    pacer.allow(10);
    engine.waitForTaskEnd();
    EXPECT_FALSE(engine.isPolling());
    EXPECT_EQ(provider->polls(), 2);
    EXPECT_TRUE(observer.takeEvents().empty());
    const auto diagnostics = observer.takeDiagnostics();
    // A task that ends by itself leaves the same last line as one ended by stop.
    EXPECT_EQ(diagnostics.back(), "detector stopped");
    EXPECT_EQ(countStartingWith(diagnostics, "poll: "), 2);
}

TEST(MeetingDetectionEngine, ASuppressionSurvivesAStopAndANewStart)
{
    auto provider = std::make_shared<ScriptedSnapshots>([](int) { return zoomInCall(); });
    PollPacer pacer;
    EngineObserver observer;
    MeetingDetectionEngine engine(provider, std::chrono::seconds(1), {}, observer.sink, pacer.timing());
    engine.start(observer.handler("h", *provider));
    // The start is reported at the fourth poll, so there is a current meeting to suppress.
    pacer.runUntil(4);
    ASSERT_EQ(observer.takeEvents().size(), 1u);
    engine.suppressCurrentMeeting();
    engine.stop();
    // Unlike an ordinary stop, which leaves the reducer idle, the suppression stays. Sources
    // compare by key, so the display name plays no part here.
    EXPECT_EQ(engine.reducerState(), MeetingDetectionReducer::State(MeetingDetectionReducer::Suppressed{
                                         {MeetingSource{"bundle:zoom", "", MeetingSourceTier::meetingApplication}},
                                         std::nullopt}));
    // The timeline is reset even though the suppression is kept.
    EXPECT_EQ(engine.timeline(), MeetingObservationTimeline{});
    engine.start(observer.handler("h", *provider));
    // The new task sees the same meeting for more than fifty polls, far beyond the three seconds a
    // start takes, and must stay silent.
    pacer.runUntil(60);
    EXPECT_TRUE(observer.takeEvents().empty());
}
