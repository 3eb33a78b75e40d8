#pragma once

#include "detection/AudioProcessSnapshotProviding.h"
#include "detection/AutomaticRecordingLifecycle.h"
#include "detection/MeetingDetectionDiagnosticSink.h"
#include "detection/MeetingDetectionEvent.h"
#include "detection/MeetingDetectionReducer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vellumo {

// The time axis handed to the reducer: it advances only across intervals that end in a
// usable poll, so debounce and grace pause while snapshots fail.
struct MeetingObservationTimeline {
    using Duration = std::chrono::duration<double>;
    Duration elapsed{};
    std::optional<Duration> previousAttemptAt;

    void recordUsableAttempt(Duration at)
    {
        if (previousAttemptAt && at >= *previousAttemptAt) elapsed += at - *previousAttemptAt;
        previousAttemptAt = at;
    }
    void recordUnusableAttempt(Duration at) { previousAttemptAt = at; }
    bool operator==(const MeetingObservationTimeline&) const = default;
};

// Watches for meetings: while it runs, a polling task takes one snapshot of the processes
// using audio per interval, keeps the sources that use both input and output, and feeds
// them to the reducer; the reducer's events go to the handler of the installed task. An
// actor: its operations run one at a time on its executor; the polling task holds it
// weakly and enters it for each sample. A task bound to a lifecycle generation stops by
// itself once that generation is no longer current.
class MeetingDetectionEngine {
public:
    using Duration = std::chrono::duration<double>;
    using EventHandler = std::function<void(const MeetingDetectionEvent&)>;

    // Clocks and pacing, injectable so tests drive the polling without waiting.
    struct Timing {
        // Since the engine was created, on a clock that counts through system sleep.
        std::function<Duration()> elapsedTime;
        // Waits `duration` on the same clock; false when the token asked for a stop.
        std::function<bool(Duration, std::stop_token)> sleep;
        // The date diagnostics are recorded with.
        std::function<SystemTime()> now;
        std::function<void()> beforeTaskInstallation;
        std::function<void()> beforeSample;
        std::function<void()> afterSampleAttempt;
    };

    // With a sink (or none: no diagnostics).
    MeetingDetectionEngine(std::shared_ptr<AudioProcessSnapshotProviding> provider, Duration pollInterval,
                           MeetingDetectionReducer::Configuration configuration,
                           std::shared_ptr<MeetingDetectionDiagnosticSink> diagnosticSink, Timing timing = {});
    // With a diagnostic handler, wrapped in a sink of its own.
    MeetingDetectionEngine(std::shared_ptr<AudioProcessSnapshotProviding> provider, Duration pollInterval,
                           MeetingDetectionReducer::Configuration configuration,
                           MeetingDetectionDiagnosticSink::Handler diagnosticHandler, Timing timing = {});
    // Cancels the polling task.
    ~MeetingDetectionEngine();
    MeetingDetectionEngine(const MeetingDetectionEngine&) = delete;
    MeetingDetectionEngine& operator=(const MeetingDetectionEngine&) = delete;

    // Installs a polling task without a lifecycle binding.
    void start(EventHandler handler);
    // Installs a polling task bound to `generation` of `lifecycle`, only while that
    // generation is current and no task is installed.
    void startIfCurrent(std::shared_ptr<AutomaticRecordingLifecycle> lifecycle, std::uint64_t generation,
                        EventHandler handler);
    // Ends the polling; the reducer returns to idle except that a suppression survives.
    void stop();
    void suppressCurrentMeeting();
    // Hands the handler `started` again for a meeting in progress; changes nothing.
    void replayCurrentMeetingStart();

    // Observations for tests and diagnostics.
    bool isPolling() const;
    MeetingDetectionReducer::State reducerState() const;
    MeetingObservationTimeline timeline() const;
    // Returns when the polling task that is running now (if any) has ended.
    void waitForTaskEnd() const;

    // The application's values: one poll a second and the default configuration.
    static constexpr Duration applicationPollInterval{1.0};
    // Waits on CLOCK_BOOTTIME; a stop request ends the wait at once.
    static bool continuousSleep(Duration duration, std::stop_token token);

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace vellumo
