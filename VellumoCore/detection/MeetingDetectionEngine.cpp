/*
 * Polls the audio processes on a thread of its own and reports when a meeting starts or ends. Each
 * round, the thread has the executor take a snapshot, classify it, feed the reducer and call the
 * handler; the pause lies outside the executor, so public calls can come in between. The changing
 * state sits in one shared object, whose generation number tells a thread whether its task has
 * been stopped or replaced. The thread holds that object weakly, and the engine's destructor waits
 * for the thread unless it is running on it.
 */
#include "detection/MeetingDetectionEngine.h"

#include "detection/MeetingActivityClassification.h"
#include "foundation/Clock.h"
#include "foundation/FileDescriptor.h"
#include "foundation/SerialExecutor.h"
#include "foundation/SharedQueues.h"
#include "foundation/ThreadReaper.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <thread>

namespace vellumo {

namespace {

// Ties a task to one generation of an automatic-recording lifecycle; when that is no longer
// current, sampling ends. The number is the lifecycle's own, not Core's. Shared ownership keeps
// the lifecycle alive as long as the task may ask it.
struct Binding {
    std::shared_ptr<AutomaticRecordingLifecycle> lifecycle;
    std::uint64_t generation = 0;
};

} // namespace

// Pauses for the duration and answers false if a stop was requested. It waits on two descriptors
// at once: a CLOCK_BOOTTIME timer, which also counts time the system spends suspended, and an
// eventfd that the stop callback writes to.
bool MeetingDetectionEngine::continuousSleep(Duration duration, std::stop_token token)
{
    FileDescriptor timer(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC));
    FileDescriptor wake(::eventfd(0, EFD_CLOEXEC));
    if (timer.get() < 0 || wake.get() < 0) {
        // Without the descriptors the pause cannot be timed; a steady-clock wait is the fallback.
        std::mutex mutex;
        std::condition_variable_any condition;
        std::unique_lock lock(mutex);
        // The predicate is never true, so wait_for answers false both on timeout and on stop; the
        // token tells the two apart.
        return !condition.wait_for(lock, token, std::chrono::duration_cast<std::chrono::nanoseconds>(duration),
                                   [] { return false; }) &&
               !token.stop_requested();
    }
    // Declared after wake and so destroyed before it: the destructor waits for a callback running
    // on another thread, so the write cannot meet a closed descriptor.
    std::stop_callback onStop(token, [fd = wake.get()] {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(fd, &one, sizeof one);
    });
    if (token.stop_requested()) return false;
    auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
    if (nanoseconds <= 0) nanoseconds = 1; // zero would disarm the timer
    // The interval stays zero, so the timer fires once. 1.5 seconds are 1'500'000'000 nanoseconds,
    // split into tv_sec 1 and tv_nsec 500'000'000.
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
    spec.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    ::timerfd_settime(timer.get(), 0, &spec, nullptr);
    pollfd fds[2] = {{timer.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
    // A signal can interrupt poll. Waiting again does not lengthen the pause, because the timer
    // has kept running.
    while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    return !token.stop_requested();
}

struct MeetingDetectionEngine::Core : std::enable_shared_from_this<Core> {
    struct Task {
        std::thread thread;
        std::stop_source stop;
    };

    // Fills in the time and sleep functions the caller left empty, so they are called unchecked
    // elsewhere. The hooks beforeSample, afterSampleAttempt and beforeTaskInstallation may stay
    // empty and are tested at each use.
    Core(std::shared_ptr<AudioProcessSnapshotProviding> provider, Duration pollInterval,
         MeetingDetectionReducer::Configuration configuration, std::shared_ptr<MeetingDetectionDiagnosticSink> sink,
         Timing timing)
        : provider(std::move(provider)), pollInterval(pollInterval), reducer(configuration),
          timing(std::move(timing)), diagnosticSink(std::move(sink)),
          unhealthyFailureThreshold(configuration.unhealthyFailureThreshold)
    {
        // Without this-> the name would mean the parameter, which has already been moved from.
        if (!this->timing.elapsedTime) {
            const auto start = Clock::system().continuous();
            this->timing.elapsedTime = [start] { return Duration(Clock::system().continuous() - start); };
        }
        if (!this->timing.sleep) this->timing.sleep = &MeetingDetectionEngine::continuousSleep;
        if (!this->timing.now) this->timing.now = [] { return Clock::system().now(); };
    }

    ~Core() { releaseTask(); }

    // Executor only.
    void record(MeetingDetectionDiagnostic diagnostic)
    {
        if (diagnosticSink) diagnosticSink->record(std::move(diagnostic), timing.now());
    }

    // Executor only: cancels the task and hands its thread to the reaper, which joins it
    // once it has noticed (it may be the calling thread itself).
    bool releaseTask()
    {
        if (!task) return false;
        task->stop.request_stop();
        if (task->thread.joinable()) ThreadReaper::adopt(std::move(task->thread));
        task.reset();
        return true;
    }

    // Executor only.
    void install(EventHandler newHandler, std::optional<Binding> binding)
    {
        if (task) return; // the running task keeps its handler and binding
        // This copy serves replayCurrentMeetingStart; the one moved into the thread below is what
        // sample calls.
        handler = newHandler;
        // A new number for each task lets an older thread that is still finishing see that the
        // state is no longer its own.
        ++generation;
        // The reaper joins the thread, so its end is announced through this promise to the
        // destructor and waitForTaskEnd.
        auto ended = std::make_shared<std::promise<void>>();
        lastTaskEnded = ended->get_future().share();
        task.emplace();
        // The thread gets its own copies because it can outlive Core. Its first sample has to wait
        // for the executor, which is still busy here, and so finds the task in place.
        task->thread = std::thread([weak = weak_from_this(), taskGeneration = generation,
                                    taskHandler = std::move(newHandler), binding = std::move(binding),
                                    token = task->stop.get_token(), pacing = timing, interval = pollInterval,
                                    ended]() mutable {
            pollingLoop(weak, taskGeneration, taskHandler, binding, token, pacing, interval);
            // Set after the loop has returned: whoever waits then knows that this thread will not
            // call the timing functions or the handler again.
            ended->set_value();
        });
        record(MeetingDetectionDiagnostic::detectorStarted());
    }

    static void pollingLoop(const std::weak_ptr<Core>& weak, std::uint64_t taskGeneration, const EventHandler& handler,
                            const std::optional<Binding>& binding, const std::stop_token& token, const Timing& pacing,
                            Duration interval)
    {
        while (!token.stop_requested()) {
            if (pacing.beforeSample) pacing.beforeSample();
            bool carryOn = false;
            // Core is held only while a sample runs, so the pause does not keep it alive. Once it
            // is gone, carryOn stays false and the loop ends.
            if (auto core = weak.lock())
                carryOn = core->executor.sync([&] { return core->sample(taskGeneration, handler, binding, token); });
            if (pacing.afterSampleAttempt) pacing.afterSampleAttempt();
            if (!carryOn || token.stop_requested()) break;
            if (!pacing.sleep(interval, token) || token.stop_requested()) break;
        }
        // Each way out of the loop leads here. After a stop the generation has moved on and
        // nothing is left to do; if the loop ended by itself, as when its binding expired, the
        // task is cleaned up here.
        if (auto core = weak.lock()) {
            core->executor.sync([&] {
                if (core->generation != taskGeneration) return; // replaced or stopped: end silently
                // With the task still set, a later install would return without starting anything.
                core->releaseTask();
                core->handler = nullptr;
                core->record(MeetingDetectionDiagnostic::detectorStopped());
            });
        }
    }

    // Executor only. Answers whether polling goes on.
    bool sample(std::uint64_t taskGeneration, const EventHandler& taskHandler, const std::optional<Binding>& binding,
                const std::stop_token& token)
    {
        // A stop may have come in while this thread paused or waited for the executor; its sample
        // must then change nothing.
        if (generation != taskGeneration || !task || token.stop_requested()) return false;
        auto bindingHolds = [&binding] {
            return !binding || binding->lifecycle->isCurrent(binding->generation);
        };
        // Runs `change` with the binding checked under the lifecycle's lock; false when it no longer holds.
        auto underBinding = [&binding](auto&& change) {
            if (!binding) {
                change();
                return true;
            }
            // Check and change share one lock. With a separate check, the lifecycle could move on
            // in between and the change would be made for an expired generation.
            return binding->lifecycle->withLockedState([&](const AutomaticRecordingLifecycle::State& state) {
                if (!AutomaticRecordingLifecycle::isCurrent(state, binding->generation)) return false;
                change();
                return true;
            });
        };
        // Spares the snapshot when the binding has already expired. It can still expire during the
        // snapshot, so underBinding checks again.
        if (!bindingHolds()) return false;

        AudioProcessListing listing;
        std::optional<std::string> failure;
        try {
            listing = provider->snapshot();
        } catch (const std::exception& error) {
            failure = error.what();
        }

        // A partial listing is handled like a failure and kept from the reducer, since an
        // unreadable process could make a running meeting look finished.
        if (failure || listing.unreadableProcessCount != 0) {
            const Duration t = timing.elapsedTime();
            if (!underBinding([&] { timeline.recordUnusableAttempt(t); })) return false;
            ++consecutiveUnusablePolls;
            // Equality reports once per run: with a threshold of 3 the third failure reports and
            // the fourth does not, until a usable poll resets the count.
            if (consecutiveUnusablePolls == unhealthyFailureThreshold)
                record(MeetingDetectionDiagnostic::detectionUnhealthy(consecutiveUnusablePolls));
            record(failure ? MeetingDetectionDiagnostic::pollFailed(*failure)
                           : MeetingDetectionDiagnostic::pollIncomplete(listing.unreadableProcessCount));
            return true;
        }

        auto classification = MeetingActivityClassification::classify(listing.processes);
        const auto active = classification.activeSources();
        const Duration t = timing.elapsedTime();
        std::vector<MeetingDetectionEvent> events;
        if (!underBinding([&] {
                // The timeline comes first, because observe is given its elapsed value.
                timeline.recordUsableAttempt(t);
                events = reducer.observe(active, timeline.elapsed);
            }))
            return false;
        // Called after underBinding has returned, so the handler does not run under the
        // lifecycle's lock.
        if (taskHandler)
            for (const auto& event : events) taskHandler(event);
        consecutiveUnusablePolls = 0;
        // record tests the sink as well; this test spares building the diagnostic. The lists are
        // moved away here, so nothing after this may read them.
        if (diagnosticSink)
            record(MeetingDetectionDiagnostic::pollSucceeded(std::move(listing.processes), std::move(classification),
                                                             std::move(events)));
        return true;
    }

    // Executor only.
    void stop()
    {
        // Raised even when no task runs, so that a start caught between its two executor calls
        // finds another number and installs nothing.
        ++generation;
        const bool hadTask = releaseTask();
        handler = nullptr;
        if (auto* suppressed = std::get_if<MeetingDetectionReducer::Suppressed>(&reducer.state())) {
            // A suppression survives a stop and a later start; its absence clock starts again.
            reducer.setState(MeetingDetectionReducer::Suppressed{suppressed->sources, std::nullopt});
        } else {
            // A meeting under way is dropped without an ended event; the handler is not called
            // here.
            reducer.setState(MeetingDetectionReducer::Idle{});
        }
        // The last observation, the timeline and the failure count belong to the run that ended,
        // and a later start must not measure from them.
        reducer.forgetLastObservation();
        timeline = {};
        consecutiveUnusablePolls = 0;
        // Tested so that a second stop, or one after the loop ended by itself, adds no second
        // line.
        if (hadTask) record(MeetingDetectionDiagnostic::detectorStopped());
    }

    std::shared_ptr<AudioProcessSnapshotProviding> provider;
    Duration pollInterval;
    MeetingDetectionReducer reducer;
    MeetingObservationTimeline timeline;
    std::optional<Task> task;
    EventHandler handler;
    // Goes up at install, at stop and in the engine's destructor, and is only compared for
    // equality.
    std::uint64_t generation = 0;
    Timing timing;
    std::shared_ptr<MeetingDetectionDiagnosticSink> diagnosticSink;
    long long unhealthyFailureThreshold;
    long long consecutiveUnusablePolls = 0;
    // Not valid until the first install; after that it stands for the latest task alone.
    std::shared_future<void> lastTaskEnded;
    // Declared last, so it is destroyed before the state its work uses.
    SerialExecutor executor{SharedQueues::meetingDetection};
};

MeetingDetectionEngine::MeetingDetectionEngine(std::shared_ptr<AudioProcessSnapshotProviding> provider,
                                               Duration pollInterval,
                                               MeetingDetectionReducer::Configuration configuration,
                                               std::shared_ptr<MeetingDetectionDiagnosticSink> diagnosticSink,
                                               Timing timing)
    : core_(std::make_shared<Core>(std::move(provider), pollInterval, configuration, std::move(diagnosticSink),
                                   std::move(timing)))
{
}

// An empty handler gives no sink at all, so sample builds no diagnostics for successful polls.
MeetingDetectionEngine::MeetingDetectionEngine(std::shared_ptr<AudioProcessSnapshotProviding> provider,
                                               Duration pollInterval,
                                               MeetingDetectionReducer::Configuration configuration,
                                               MeetingDetectionDiagnosticSink::Handler diagnosticHandler,
                                               Timing timing)
    : MeetingDetectionEngine(std::move(provider), pollInterval, configuration,
                             diagnosticHandler ? std::make_shared<MeetingDetectionDiagnosticSink>(
                                                     std::move(diagnosticHandler))
                                               : nullptr,
                             std::move(timing))
{
}

MeetingDetectionEngine::~MeetingDetectionEngine()
{
    std::shared_future<void> ended;
    std::thread::id pollingThread;
    core_->executor.sync([&, core = core_.get()] {
        ++core->generation;
        // Read before releaseTask moves the thread away. It is compared below because a thread
        // that waits for its own end would wait for ever.
        if (core->task) pollingThread = core->task->thread.get_id();
        core->releaseTask();
        // Copied out so that the wait happens off the executor, which the loop needs once more for
        // its last step.
        ended = core->lastTaskEnded;
    });
    // The polling thread runs the caller's timing and handler: it must be done with them
    // before the caller lets them go.
    if (ended.valid() && pollingThread != std::this_thread::get_id())
        ended.wait();
}

// Reads the generation, runs the hook off the executor, and installs only if no stop or other
// start came in between. While a task is running the call has no effect.
void MeetingDetectionEngine::start(EventHandler handler)
{
    const auto remembered = core_->executor.sync([core = core_.get()] { return core->generation; });
    if (core_->timing.beforeTaskInstallation) core_->timing.beforeTaskInstallation();
    core_->executor.sync([core = core_.get(), remembered, &handler] {
        if (core->generation == remembered) core->install(std::move(handler), std::nullopt);
    });
}

// Like start, but for one lifecycle generation, which is checked at once, again just before
// installing, and then in each sample. A null lifecycle starts nothing.
void MeetingDetectionEngine::startIfCurrent(std::shared_ptr<AutomaticRecordingLifecycle> lifecycle,
                                            std::uint64_t generation, EventHandler handler)
{
    if (!lifecycle || !lifecycle->isCurrent(generation)) return;
    const auto remembered = core_->executor.sync(
        [core = core_.get()]() -> std::optional<std::uint64_t> {
            // Leaves a running task as it is and also skips the hook.
            if (core->task) return std::nullopt;
            return core->generation;
        });
    if (!remembered) return;
    if (core_->timing.beforeTaskInstallation) core_->timing.beforeTaskInstallation();
    core_->executor.sync([core = core_.get(), &remembered, &lifecycle, generation, &handler] {
        if (core->generation != *remembered || !lifecycle->isCurrent(generation)) return;
        core->install(std::move(handler), Binding{lifecycle, generation});
    });
}

// Does not wait for the thread, which may still be on its way out; waitForTaskEnd does that. Once
// this returns, no later sample of the old task calls the handler.
void MeetingDetectionEngine::stop()
{
    core_->executor.sync([core = core_.get()] { core->stop(); });
}

void MeetingDetectionEngine::suppressCurrentMeeting()
{
    core_->executor.sync([core = core_.get()] { core->reducer.suppressCurrentMeeting(); });
}

void MeetingDetectionEngine::replayCurrentMeetingStart()
{
    core_->executor.sync([core = core_.get()] {
        // The handler is set only while a task is installed, so without one nothing is replayed.
        // The reducer is only read, and the repeated event is delivered before this returns.
        if (!core->handler) return;
        if (auto source = core->reducer.detectedSource()) core->handler(MeetingDetectionEvent::started(*source));
    });
}

bool MeetingDetectionEngine::isPolling() const
{
    return core_->executor.sync([core = core_.get()] { return core->task.has_value(); });
}

MeetingDetectionReducer::State MeetingDetectionEngine::reducerState() const
{
    return core_->executor.sync([core = core_.get()] { return core->reducer.state(); });
}

MeetingObservationTimeline MeetingDetectionEngine::timeline() const
{
    return core_->executor.sync([core = core_.get()] { return core->timeline; });
}

// Waits off the executor, since the loop needs it to finish. It returns at once when no task was
// ever installed, and as it requests no stop itself, it blocks for as long as polling goes on.
void MeetingDetectionEngine::waitForTaskEnd() const
{
    auto ended = core_->executor.sync([core = core_.get()] { return core->lastTaskEnded; });
    if (ended.valid()) ended.wait();
}

} // namespace vellumo
