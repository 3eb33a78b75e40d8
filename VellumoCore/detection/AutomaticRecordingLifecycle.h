#pragma once

#include "detection/AutomaticRecordingOrigin.h"
#include "detection/MeetingSource.h"

#include <cstdint>
#include <mutex>
#include <optional>

namespace vellumo {

// The one place that knows whether detection should run: the user's setting, sleep and
// shutdown, which change on different threads. Every effective change raises a
// generation, so a detector started for an older state of affairs can tell it is stale.
// It also remembers how the running recording started, which decides what may stop it.
class AutomaticRecordingLifecycle {
public:
    using Origin = AutomaticRecordingOrigin;

    struct State {
        bool detectionEnabled = false;
        std::uint64_t generation = 0;
        bool isSleeping = false;
        bool isShuttingDown = false;
        std::optional<Origin> recordingOrigin;
    };

    struct StopTrigger {
        enum class Kind { meetingEnded, automaticDetectionDisabled, systemSleep };
        Kind kind = Kind::meetingEnded;
        MeetingSource source; // meetingEnded only

        static StopTrigger meetingEnded(MeetingSource s) { return {Kind::meetingEnded, std::move(s)}; }
        static StopTrigger automaticDetectionDisabled() { return {Kind::automaticDetectionDisabled, {}}; }
        static StopTrigger systemSleep() { return {Kind::systemSleep, {}}; }
    };

    struct DetectorTransition {
        enum class Operation { start, stop, shutdown };
        Operation operation = Operation::start;
        std::uint64_t generation = 0;
        bool suppressCurrentMeeting = false;
        bool operator==(const DetectorTransition&) const = default;
    };

    std::optional<DetectorTransition> setDetectionEnabled(bool enabled);
    std::optional<DetectorTransition> systemWillSleep();
    std::optional<DetectorTransition> systemDidWake();
    std::optional<DetectorTransition> shutdown();

    bool isCurrent(std::uint64_t generation) const;
    bool isShuttingDown() const;
    std::uint64_t generation() const;
    State state() const;

    std::optional<Origin> recordingOrigin() const;
    void setRecordingOrigin(std::optional<Origin> origin);
    std::optional<Origin> takeRecordingOrigin();
    bool shouldStopRecording(const StopTrigger& trigger) const;

    // For the engine: runs `work` with the state under the lock, so a setting change, a
    // sleep or a shutdown falls wholly before or after it. `work` must not call out.
    template <typename F>
    auto withLockedState(F&& work) const
    {
        std::lock_guard lock(mutex_);
        return work(static_cast<const State&>(state_));
    }
    // The binding test of the engine, for a caller already holding the state.
    static bool isCurrent(const State& state, std::uint64_t generation);

private:
    bool recordingIsAutomatic() const { return state_.recordingOrigin && state_.recordingOrigin->isAutomatic(); }

    mutable std::mutex mutex_;
    State state_;
};

} // namespace vellumo
