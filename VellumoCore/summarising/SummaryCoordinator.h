#pragma once

#include "activity/SessionActivity.h"
#include "foundation/SerialExecutor.h"
#include "foundation/SessionFiles.h"
#include "models/ModelKey.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace vellumo {

class Clock;
class MeetingSummarizer;
class SettingsStore;

// Summarises enrolled sessions automatically, one after another, through the meeting
// summariser, while transcription is idle and (with the power setting) on mains power.
// The queue is durable: enrolment is a "summary.queued" marker, and every drain rebuilds
// its list from the markers. State lives on the coordinator's executor; a drain runs on
// the thread that woke it.
class SummaryCoordinator {
public:
    static constexpr std::string_view queuedMarker = SessionFiles::summaryQueued;
    static constexpr std::string_view cancelledMarker = SessionFiles::summaryCancelled;
    static constexpr std::string_view failedMarker = SessionFiles::summaryFailed;

    using ActivityHandler = std::function<void(const std::vector<SessionActivity>&)>;
    using EnsureModels = std::function<void(const std::vector<ModelKey>&)>;

    SummaryCoordinator(MeetingSummarizer& summarizer, std::function<bool()> isOnACPower,
                       std::function<bool()> transcriptionIsIdle, SettingsStore& defaults,
                       std::uint64_t physicalMemory = 0, const Clock* clock = nullptr);
    ~SummaryCoordinator();
    SummaryCoordinator(const SummaryCoordinator&) = delete;
    SummaryCoordinator& operator=(const SummaryCoordinator&) = delete;

    void setOnIdle(std::function<void()> onIdle);
    // Also installs the operation on the summariser.
    void setEnsureModels(EnsureModels ensure);
    // Installs the handler and relays the summariser's own activity into the published list.
    void setActivityHandler(ActivityHandler handler);

    // Writes "summary.queued" when automatic summaries are on and the session has none yet.
    void enroll(const std::filesystem::path& folder);
    void cancel(const std::filesystem::path& folder);
    // Works through the queue; returns when the drain it started ends, or at once when
    // one is running (which then scans once more).
    void wake(const std::filesystem::path& root);
    static void clearMarkers(const std::filesystem::path& folder);

    static std::vector<std::filesystem::path> queuedSessions(const std::filesystem::path& root,
                                                             const SettingsStore& defaults);
    static bool isEligible(const std::filesystem::path& folder, const SettingsStore& defaults);
    static void recordFailure(const std::filesystem::path& folder);

private:
    bool drain(const std::filesystem::path& root);
    bool mayRun();
    void publish();
    void publishActivity();
    // Analytics and markers of one run's end; false when the queue must stop.
    bool handleOutcome(const std::filesystem::path& folder, std::exception_ptr error, std::int64_t seconds);

    MeetingSummarizer& summarizer_;
    std::function<bool()> isOnACPower_;
    std::function<bool()> transcriptionIsIdle_;
    std::function<void()> onIdle_ = [] {};
    SettingsStore& defaults_;
    std::uint64_t physicalMemory_;
    const Clock& clock_;
    ActivityHandler activityHandler_;
    EnsureModels ensureModels_;
    std::optional<SessionActivity> summarizerActive_;
    std::vector<std::filesystem::path> pending_;
    bool heldByPower_ = false;
    bool draining_ = false;
    bool wokenWhileDraining_ = false;
    SerialExecutor executor_;
};

} // namespace vellumo
