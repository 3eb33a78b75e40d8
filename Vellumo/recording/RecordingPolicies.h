#pragma once

#include "audio/InputLevelMeter.h"
#include "recording/RecordingPresentationModel.h"
#include "foundation/Clock.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace vellumo {

class SettingsStore;

// The decisions around starting and stopping a recording, as pure functions of a few flags:
// the application shell asks, then acts.

struct RecordingStartPolicy {
    enum class Begin { armAndStart, alreadyStarting, alreadyRecording, refused };
    enum class Outcome { publish, discard, fail };
    enum class StopRequest { cancelPendingStart, stopRunningSession, nothingToStop };

    // A request to record.
    static Begin begin(bool hasSession, bool startRunning, const RecordingSurfaceState& surface);
    // A start that has finished.
    static Outcome outcome(bool startSucceeded, bool stopRequestedWhileStarting);
    // A request to stop.
    static StopRequest stopRequest(bool hasSession, bool startRunning);
};

struct RecordingStopPolicy {
    enum class Begin { noSession, alreadyStopping, stopClearAndInspectMetadata };
    enum class Completion { notFinalised, runFinalisedEffects };

    static Begin begin(bool hasSession, bool stopRunning);
    // Runs stop, clear and inspectMetadata in this order, then exactly one of onFinalised
    // (when the metadata was written) or onNotFinalised.
    static Completion complete(const std::function<void()>& stop, const std::function<void()>& clear,
                               const std::function<bool()>& inspectMetadata, const std::function<void()>& onNotFinalised,
                               const std::function<void()>& onFinalised);
};

// The eight-hour safety limit, counted on the continuous clock from the moment a start was published.
struct RecordingSafetyPolicy {
    using Instant = Clock::Duration; // a reading of Clock::continuous()
    static constexpr Instant maximumDuration = std::chrono::hours(8);

    static Instant deadline(Instant start) { return start + maximumDuration; }
    static bool isReached(std::optional<Instant> deadline, Instant now) { return deadline && now >= *deadline; }
};

struct RecordingSafetyDeadline {
    std::optional<RecordingSafetyPolicy::Instant> instant;

    void arm(RecordingSafetyPolicy::Instant start) { instant = RecordingSafetyPolicy::deadline(start); }
    void clear() { instant.reset(); }
    bool isReached(RecordingSafetyPolicy::Instant now) const { return RecordingSafetyPolicy::isReached(instant, now); }
};

// How the level tape is read while the microphone has published nothing yet.
struct RecordingTapeReading {
    static constexpr std::uint64_t bucketNanos = 100'000'000;

    // The snapshot itself once it has committed a bar, else a silent tape that keeps time.
    static InputLevelSnapshot reading(const std::optional<InputLevelSnapshot>& snapshot, int barCount,
                                      std::uint64_t tapeStartUptimeNanos, std::uint64_t nowUptimeNanos);
};

} // namespace vellumo
