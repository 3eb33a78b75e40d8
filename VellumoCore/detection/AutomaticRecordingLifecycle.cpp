#include "detection/AutomaticRecordingLifecycle.h"

namespace vellumo {

using Transition = AutomaticRecordingLifecycle::DetectorTransition;

std::optional<Transition> AutomaticRecordingLifecycle::setDetectionEnabled(bool enabled)
{
    std::lock_guard lock(mutex_);
    if (state_.isShuttingDown || enabled == state_.detectionEnabled) return std::nullopt;
    state_.detectionEnabled = enabled;
    ++state_.generation;
    // The wake starts the detector when it is needed.
    if (state_.isSleeping) return std::nullopt;
    if (enabled) return Transition{Transition::Operation::start, state_.generation, false};
    return Transition{Transition::Operation::stop, state_.generation, recordingIsAutomatic()};
}

std::optional<Transition> AutomaticRecordingLifecycle::systemWillSleep()
{
    std::lock_guard lock(mutex_);
    if (state_.isShuttingDown || state_.isSleeping) return std::nullopt;
    state_.isSleeping = true;
    ++state_.generation;
    if (!state_.detectionEnabled) return std::nullopt;
    return Transition{Transition::Operation::stop, state_.generation, recordingIsAutomatic()};
}

std::optional<Transition> AutomaticRecordingLifecycle::systemDidWake()
{
    std::lock_guard lock(mutex_);
    if (state_.isShuttingDown || !state_.isSleeping) return std::nullopt;
    state_.isSleeping = false;
    ++state_.generation;
    if (!state_.detectionEnabled) return std::nullopt;
    return Transition{Transition::Operation::start, state_.generation, false};
}

std::optional<Transition> AutomaticRecordingLifecycle::shutdown()
{
    std::lock_guard lock(mutex_);
    if (state_.isShuttingDown) return std::nullopt;
    state_.detectionEnabled = false;
    state_.isSleeping = false;
    state_.isShuttingDown = true;
    ++state_.generation;
    return Transition{Transition::Operation::shutdown, state_.generation, false};
}

bool AutomaticRecordingLifecycle::isCurrent(const State& state, std::uint64_t generation)
{
    return !state.isShuttingDown && state.detectionEnabled && !state.isSleeping && generation == state.generation;
}

bool AutomaticRecordingLifecycle::isCurrent(std::uint64_t generation) const
{
    std::lock_guard lock(mutex_);
    return isCurrent(state_, generation);
}

bool AutomaticRecordingLifecycle::isShuttingDown() const
{
    std::lock_guard lock(mutex_);
    return state_.isShuttingDown;
}

std::uint64_t AutomaticRecordingLifecycle::generation() const
{
    std::lock_guard lock(mutex_);
    return state_.generation;
}

AutomaticRecordingLifecycle::State AutomaticRecordingLifecycle::state() const
{
    std::lock_guard lock(mutex_);
    return state_;
}

std::optional<AutomaticRecordingLifecycle::Origin> AutomaticRecordingLifecycle::recordingOrigin() const
{
    std::lock_guard lock(mutex_);
    return state_.recordingOrigin;
}

void AutomaticRecordingLifecycle::setRecordingOrigin(std::optional<Origin> origin)
{
    std::lock_guard lock(mutex_);
    state_.recordingOrigin = std::move(origin);
}

std::optional<AutomaticRecordingLifecycle::Origin> AutomaticRecordingLifecycle::takeRecordingOrigin()
{
    std::lock_guard lock(mutex_);
    auto origin = std::move(state_.recordingOrigin);
    state_.recordingOrigin.reset();
    return origin;
}

bool AutomaticRecordingLifecycle::shouldStopRecording(const StopTrigger& trigger) const
{
    std::lock_guard lock(mutex_);
    if (!recordingIsAutomatic()) return false;
    if (trigger.kind == StopTrigger::Kind::meetingEnded) return state_.recordingOrigin->source == trigger.source;
    return true;
}

} // namespace vellumo
