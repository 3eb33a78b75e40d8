/*
 * Decides from flags passed in by the caller whether a recording may start or stop, and keeps
 * nothing between calls. A start is judged twice, before it runs and again when it ends, because a
 * stop may be requested in between. Stopping runs the caller's callbacks in a fixed order, and a
 * silent level tape stands in until a first bar is committed.
 */
#include "recording/RecordingPolicies.h"

namespace vellumo {

RecordingStartPolicy::Begin RecordingStartPolicy::begin(bool hasSession, bool startRunning,
                                                        const RecordingSurfaceState& surface)
{
    if (startRunning) {
        return Begin::alreadyStarting;
    }
    if (hasSession) {
        return Begin::alreadyRecording;
    }
    const auto* blocked = surface.blocked();
    // Only a denied microphone refuses; a notFinalised or failedToStart state still leads to
    // armAndStart.
    if (blocked && blocked->kind == RecordingBlockedState::Kind::microphoneDenied) {
        return Begin::refused;
    }
    return Begin::armAndStart;
}

RecordingStartPolicy::Outcome RecordingStartPolicy::outcome(bool startSucceeded, bool stopRequestedWhileStarting)
{
    // The stop request outranks the result, so a start that failed after it is discarded too, not
    // reported as a failure.
    if (stopRequestedWhileStarting) {
        return Outcome::discard;
    }
    return startSucceeded ? Outcome::publish : Outcome::fail;
}

RecordingStartPolicy::StopRequest RecordingStartPolicy::stopRequest(bool hasSession, bool startRunning)
{
    if (startRunning) {
        return StopRequest::cancelPendingStart;
    }
    return hasSession ? StopRequest::stopRunningSession : StopRequest::nothingToStop;
}

RecordingStopPolicy::Begin RecordingStopPolicy::begin(bool hasSession, bool stopRunning)
{
    if (stopRunning) {
        return Begin::alreadyStopping;
    }
    return hasSession ? Begin::stopClearAndInspectMetadata : Begin::noSession;
}

RecordingStopPolicy::Completion RecordingStopPolicy::complete(const std::function<void()>& stop,
                                                              const std::function<void()>& clear,
                                                              const std::function<bool()>& inspectMetadata,
                                                              const std::function<void()>& onNotFinalised,
                                                              const std::function<void()>& onFinalised)
{
    stop();
    clear();
    if (inspectMetadata()) {
        onFinalised();
        return Completion::runFinalisedEffects;
    }
    onNotFinalised();
    return Completion::notFinalised;
}

InputLevelSnapshot RecordingTapeReading::reading(const std::optional<InputLevelSnapshot>& snapshot, int barCount,
                                                 std::uint64_t tapeStart, std::uint64_t now)
{
    // A zero commit time counts as no bar yet, so such a snapshot is replaced as well.
    if (snapshot && snapshot->committedAtUptimeNanos != 0) {
        return *snapshot;
    }
    InputLevelSnapshot silent;
    silent.bars = WaveformBars(std::vector<float>(barCount > 0 ? static_cast<std::size_t>(barCount) : 0, 0.0f));
    if (now > tapeStart) {
        // Whole buckets only: 250,000,000 ns after tapeStart gives barIndex 2 and a commit time of
        // tapeStart + 200,000,000. The test above keeps the unsigned subtraction from wrapping
        // when now is earlier.
        silent.barIndex = (now - tapeStart) / bucketNanos;
        silent.committedAtUptimeNanos = tapeStart + silent.barIndex * bucketNanos;
    } else {
        silent.committedAtUptimeNanos = tapeStart;
    }
    return silent;
}

} // namespace vellumo
