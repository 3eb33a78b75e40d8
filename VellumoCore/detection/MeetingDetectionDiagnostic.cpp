/*
 * Renders a diagnostic as text and decides how much of it may be shown where personal data must
 * stay out. The stored case is visited to pick its wording; a successful poll has a longer path of
 * its own, which sorts copies of the process and activity lists so that the order of arrival does
 * not show. The privacy-safe text reuses the full text for the cases allowed, but holds back the
 * message of a failed poll. Turning a diagnostic into a log record is left to an adapter.
 */
#include "detection/MeetingDetectionDiagnostic.h"

#include "detection/MeetingDetectionRecordAdapter.h"
#include "log/PipelineLogRecord.h"

#include <algorithm>
#include <tuple>

namespace vellumo {

namespace {

// Joins several lambdas into one callable from which std::visit picks by case. A case added to the
// variant without a lambda in text does not compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

const char* onOff(bool flag) { return flag ? "on" : "off"; }

// An empty list becomes "none", so no field of the poll line is left blank; two items "a" and "b"
// give "a, b".
std::string joinedOrNone(const std::vector<std::string>& items)
{
    if (items.empty()) return "none";
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ", ";
        out += items[i];
    }
    return out;
}

// Works on a copy, so the diagnostic keeps its own order. The sort is stable: activities whose
// sources compare equal stay in the order given.
std::vector<MeetingSourceActivity> inSourceOrder(std::vector<MeetingSourceActivity> activities)
{
    std::stable_sort(activities.begin(), activities.end(),
                     [](const auto& a, const auto& b) { return a.source < b.source; });
    return activities;
}

} // namespace

std::string_view toString(MeetingDetectionRecordingStopReason reason)
{
    // There is no default label, which lets the compiler warn when a reason is added without a
    // phrase.
    switch (reason) {
    case MeetingDetectionRecordingStopReason::manual: return "manual stop";
    case MeetingDetectionRecordingStopReason::meetingEnded: return "meeting activity ended";
    case MeetingDetectionRecordingStopReason::detectionDisabled: return "automatic detection disabled";
    case MeetingDetectionRecordingStopReason::systemSleep: return "system sleep";
    case MeetingDetectionRecordingStopReason::safetyLimit: return "eight-hour safety limit";
    case MeetingDetectionRecordingStopReason::shutdown: return "app shutdown";
    }
    // Reached only by a value that is none of the enumerators, such as a cast can produce.
    return "manual stop";
}

std::string MeetingDetectionDiagnostic::pollLine(const PollSucceeded& poll)
{
    std::vector<AudioProcessSnapshot> processes = poll.processes;
    // objectID is not printed; it only fixes the order of rows with the same identifier and pid.
    std::sort(processes.begin(), processes.end(), [](const auto& a, const auto& b) {
        return std::tie(a.bundleID, a.pid, a.objectID) < std::tie(b.bundleID, b.pid, b.objectID);
    });
    std::vector<std::string> p;
    // A row reads, for example, "zoom pid=40 input=on output=off".
    for (const auto& process : processes)
        p.push_back(process.bundleID + " pid=" + std::to_string(process.pid) + " input=" +
                    onOff(process.isRunningInput) + " output=" + onOff(process.isRunningOutput));

    auto activities = inSourceOrder(poll.classification.activities);
    std::vector<std::string> r;
    std::vector<std::string> a;
    // Each source goes into the resolved list, but only one with input and output both on goes
    // into the active list too, so active is a part of resolved in the same order.
    for (const auto& activity : activities) {
        std::string pids;
        for (std::int32_t pid : activity.pids) { // a std::set: ascending
            if (!pids.empty()) pids += ",";
            pids += std::to_string(pid);
        }
        r.push_back(activity.source.label() + " input=" + onOff(activity.isRunningInput) +
                    " output=" + onOff(activity.isRunningOutput) + " pids=" + pids);
        if (activity.isActive()) a.push_back(activity.source.label());
    }

    std::vector<std::string> x(poll.classification.excludedBundleIDs.begin(),
                               poll.classification.excludedBundleIDs.end());

    std::vector<std::string> e;
    // Events are not sorted; they stay in the order the poll delivered them.
    for (const auto& event : poll.events)
        e.push_back(std::string(event.kind == MeetingDetectionEvent::Kind::started ? "started " : "ended ") +
                    event.source.label());

    // A poll that found nothing reads "poll: processes=none; resolved=none; excluded=none;
    // active=none; events=none".
    return "poll: processes=" + joinedOrNone(p) + "; resolved=" + joinedOrNone(r) + "; excluded=" +
           joinedOrNone(x) + "; active=" + joinedOrNone(a) + "; events=" + joinedOrNone(e);
}

std::string MeetingDetectionDiagnostic::text() const
{
    // std::visit needs one return type from all lambdas, which is why bare literals are wrapped in
    // std::string.
    return std::visit(
        Overloaded{
            [](const DetectionSettingChanged& d) {
                return std::string("automatic detection ") + (d.enabled ? "enabled" : "disabled");
            },
            [](const PollSucceeded& d) { return pollLine(d); },
            [](const PollFailed& d) { return "snapshot failed: " + d.message; },
            [](const PollIncomplete& d) {
                return "snapshot incomplete: " + std::to_string(d.unreadableProcesses) + " process(es) unreadable";
            },
            [](const AutomaticRecordingStarted& d) { return "automatic recording started: " + d.source.label(); },
            [](const AutomaticRecordingStartFailed& d) {
                return "automatic recording start failed for " + d.source.label() + ": " + d.message;
            },
            [](const AutomaticRecordingStopped& d) {
                return "automatic recording stopped for " + d.source.label() + ": " + std::string(toString(d.reason));
            },
            [](const SafetyLimitReached& d) {
                // The empty optional has to be ruled out first, since the two later branches
                // dereference it.
                std::string origin = !d.origin                ? "no recording origin"
                                     : !d.origin->isAutomatic() ? "manual recording"
                                                                : "automatic " + d.origin->source.label() + " recording";
                return "eight-hour safety limit reached: " + origin;
            },
            [](const DetectionUnhealthy& d) {
                return "detection unhealthy: " + std::to_string(d.consecutiveFailures) + " consecutive unusable polls";
            },
            [](const DetectorStarted&) { return std::string("detector started"); },
            [](const DetectorStopped&) { return std::string("detector stopped"); },
            [](const SystemWillSleep&) { return std::string("system will sleep"); },
            [](const SystemDidWake&) { return std::string("system did wake"); },
            [](const CurrentMeetingSuppressed&) { return std::string("current meeting suppressed"); },
        },
        value_);
}

bool MeetingDetectionDiagnostic::isPrivacySafe() const
{
    // Names the cases that are allowed, so a case added later counts as unsafe until it is listed.
    // PollFailed is listed although its message is free text; privacySafeText makes up for that.
    return std::holds_alternative<PollFailed>(value_) || std::holds_alternative<PollIncomplete>(value_) ||
           std::holds_alternative<DetectionUnhealthy>(value_) || std::holds_alternative<DetectorStarted>(value_) ||
           std::holds_alternative<DetectorStopped>(value_);
}

std::optional<std::string> MeetingDetectionDiagnostic::privacySafeText() const
{
    // Must come before the general test, which holds for this case too and would let the message
    // through text.
    if (std::holds_alternative<PollFailed>(value_)) return std::string("snapshot failed");
    if (isPrivacySafe()) return text();
    return std::nullopt;
}

PipelineLogRecord MeetingDetectionDiagnostic::pipelineRecord(SystemTime timestamp) const
{
    return MeetingDetectionRecordAdapter::singleRecord(*this, timestamp);
}

} // namespace vellumo
