/*
 * Models what meeting detection reports to the log as one value type. A diagnostic holds one case
 * of a variant: static functions build it from its parts, and typed access reads it back. Cases
 * compare by their members' own equality, so two diagnostics can be compared in one step. Apart
 * from assignment nothing changes a stored case, so a diagnostic can be built in one place, handed
 * on, and turned into text or a log record later.
 */
#pragma once

#include "detection/AudioProcessSnapshot.h"
#include "detection/AutomaticRecordingOrigin.h"
#include "detection/MeetingActivityClassification.h"
#include "detection/MeetingDetectionEvent.h"
#include "detection/MeetingSource.h"
#include "foundation/Iso8601.h"

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace vellumo {

// A declaration is enough for the return type of pipelineRecord, but code that calls it needs the
// full definition from log/PipelineLogRecord.h.
struct PipelineLogRecord;

// Why an automatic recording stopped.
enum class MeetingDetectionRecordingStopReason { manual, meetingEnded, detectionDisabled, systemSleep, safetyLimit, shutdown };

// "manual stop", "meeting activity ended", ...
std::string_view toString(MeetingDetectionRecordingStopReason reason);

// One meeting-detection event for the log.
class MeetingDetectionDiagnostic {
public:
    struct DetectionSettingChanged {
        bool enabled = false;
        bool operator==(const DetectionSettingChanged&) const = default;
    };
    // Carries what a poll saw together with what was made of it, so one log line can show which
    // processes led to which events.
    struct PollSucceeded {
        std::vector<AudioProcessSnapshot> processes;
        // Has to come from the processes above: pollLine prints both and does not classify again.
        MeetingActivityClassification classification;
        std::vector<MeetingDetectionEvent> events;
        bool operator==(const PollSucceeded&) const = default;
    };
    // The snapshot threw an exception.
    struct PollFailed {
        // The exception's what() when recorded by the engine. It appears in text but not in
        // privacySafeText.
        std::string message;
        bool operator==(const PollFailed&) const = default;
    };
    // The snapshot came back, but some processes could not be read. The engine does not classify
    // such a listing, so only the count is kept.
    struct PollIncomplete {
        long long unreadableProcesses = 0;
        bool operator==(const PollIncomplete&) const = default;
    };
    struct AutomaticRecordingStarted {
        MeetingSource source;
        bool operator==(const AutomaticRecordingStarted&) const = default;
    };
    // Both members appear in text, so this case is not among the privacy-safe ones.
    struct AutomaticRecordingStartFailed {
        MeetingSource source;
        std::string message;
        bool operator==(const AutomaticRecordingStartFailed&) const = default;
    };
    struct AutomaticRecordingStopped {
        MeetingSource source;
        MeetingDetectionRecordingStopReason reason = MeetingDetectionRecordingStopReason::manual;
        bool operator==(const AutomaticRecordingStopped&) const = default;
    };
    struct SafetyLimitReached {
        // Empty when there is no recording origin to name; text then says "no recording origin",
        // which is different from a manual origin.
        std::optional<AutomaticRecordingOrigin> origin;
        bool operator==(const SafetyLimitReached&) const = default;
    };
    // The engine records this once in a run of unusable polls, not again for each further failure.
    struct DetectionUnhealthy {
        // Equals the configured threshold when recorded by the engine, since that is the moment it
        // reports.
        long long consecutiveFailures = 0;
        bool operator==(const DetectionUnhealthy&) const = default;
    };
    // Cases without data still define ==, because the variant can be compared only if each
    // alternative can.
    struct DetectorStarted {
        bool operator==(const DetectorStarted&) const = default;
    };
    struct DetectorStopped {
        bool operator==(const DetectorStopped&) const = default;
    };
    struct SystemWillSleep {
        bool operator==(const SystemWillSleep&) const = default;
    };
    struct SystemDidWake {
        bool operator==(const SystemDidWake&) const = default;
    };
    struct CurrentMeetingSuppressed {
        bool operator==(const CurrentMeetingSuppressed&) const = default;
    };

    // The cases, in their declared order.
    using Value = std::variant<DetectionSettingChanged, PollSucceeded, PollFailed, PollIncomplete,
                               AutomaticRecordingStarted, AutomaticRecordingStartFailed, AutomaticRecordingStopped,
                               SafetyLimitReached, DetectionUnhealthy, DetectorStarted, DetectorStopped,
                               SystemWillSleep, SystemDidWake, CurrentMeetingSuppressed>;

    // Any one case converts into a diagnostic.
    template <typename Case>
        requires std::is_constructible_v<Value, Case&&>
    MeetingDetectionDiagnostic(Case&& value) : value_(std::forward<Case>(value))
    {
    }

    // This and the functions below return a plain case, which the implicit constructor above turns
    // into a diagnostic.
    static MeetingDetectionDiagnostic detectionSettingChanged(bool enabled) { return DetectionSettingChanged{enabled}; }
    // The lists are taken by value and moved on, so a caller that moves its own in copies none of
    // them.
    static MeetingDetectionDiagnostic pollSucceeded(std::vector<AudioProcessSnapshot> processes,
                                                    MeetingActivityClassification classification,
                                                    std::vector<MeetingDetectionEvent> events)
    {
        return PollSucceeded{std::move(processes), std::move(classification), std::move(events)};
    }
    static MeetingDetectionDiagnostic pollFailed(std::string message) { return PollFailed{std::move(message)}; }
    static MeetingDetectionDiagnostic pollIncomplete(long long unreadable) { return PollIncomplete{unreadable}; }
    static MeetingDetectionDiagnostic automaticRecordingStarted(MeetingSource source)
    {
        return AutomaticRecordingStarted{std::move(source)};
    }
    static MeetingDetectionDiagnostic automaticRecordingStartFailed(MeetingSource source, std::string message)
    {
        return AutomaticRecordingStartFailed{std::move(source), std::move(message)};
    }
    static MeetingDetectionDiagnostic automaticRecordingStopped(MeetingSource source,
                                                                MeetingDetectionRecordingStopReason reason)
    {
        return AutomaticRecordingStopped{std::move(source), reason};
    }
    static MeetingDetectionDiagnostic safetyLimitReached(std::optional<AutomaticRecordingOrigin> origin)
    {
        return SafetyLimitReached{std::move(origin)};
    }
    // Gives the same value as passing an optional that holds the origin.
    static MeetingDetectionDiagnostic safetyLimitReached(AutomaticRecordingOrigin origin)
    {
        return SafetyLimitReached{std::optional<AutomaticRecordingOrigin>(std::move(origin))};
    }
    // Without a recording origin.
    static MeetingDetectionDiagnostic safetyLimitReached() { return SafetyLimitReached{}; }
    static MeetingDetectionDiagnostic detectionUnhealthy(long long failures) { return DetectionUnhealthy{failures}; }
    static MeetingDetectionDiagnostic detectorStarted() { return DetectorStarted{}; }
    static MeetingDetectionDiagnostic detectorStopped() { return DetectorStopped{}; }
    static MeetingDetectionDiagnostic systemWillSleep() { return SystemWillSleep{}; }
    static MeetingDetectionDiagnostic systemDidWake() { return SystemDidWake{}; }
    static MeetingDetectionDiagnostic currentMeetingSuppressed() { return CurrentMeetingSuppressed{}; }

    // The reference points into the diagnostic and must not outlive it.
    const Value& value() const { return value_; }
    // Null when another case is held, so a caller can test and read in one step. The pointer ends
    // with the diagnostic. A type that is not one of the cases does not compile.
    template <typename Case>
    const Case* as() const
    {
        return std::get_if<Case>(&value_);
    }

    // The one-line text of the diagnostic.
    std::string text() const;
    // Free of personal data: pollFailed, pollIncomplete, detectionUnhealthy, detectorStarted, detectorStopped.
    bool isPrivacySafe() const;
    // "snapshot failed" for pollFailed (its message left out), `text` for the other safe cases, else none.
    std::optional<std::string> privacySafeText() const;
    // Exactly one pipeline-log record; a successful poll gives its one-line summary.
    PipelineLogRecord pipelineRecord(SystemTime timestamp) const;

    // The summary line of a successful poll.
    static std::string pollLine(const PollSucceeded& poll);

    // Equal when both hold the same case and its members are equal. For a stopped recording, for
    // instance, the source and the reason must both agree.
    bool operator==(const MeetingDetectionDiagnostic&) const = default;

private:
    // There is no default constructor, so each diagnostic starts from a case that was chosen, not
    // from the variant's first one.
    Value value_;
};

} // namespace vellumo
