#pragma once

#include "activity/JobPace.h"
#include "activity/PaceBaselines.h"
#include "activity/PaceTracker.h"
#include "activity/SessionActivity.h"
#include "foundation/Clock.h"
#include "foundation/Iso8601.h"
#include "foundation/Observed.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class SettingsStore;

// What each background pipeline is doing for which meeting, and whether each running job
// keeps its usual pace. Main thread only. Fed by the pipelines' activity lists; learns how
// long jobs take (seconds per minute of meeting audio, per pipeline and model) from the
// jobs that finish with their output written.
class SessionActivityModel {
public:
    struct Key {
        std::string session;
        SessionActivity::Pipeline pipeline = SessionActivity::Pipeline::transcription;
        auto operator<=>(const Key&) const = default;
        bool operator==(const Key&) const = default;
    };
    using Entries = std::map<Key, SessionActivity>;
    using Paces = std::map<PaceTracker::Key, JobPace>;
    // Runs `work` on the main thread after `delay`.
    using After = std::function<void(std::chrono::nanoseconds delay, std::function<void()> work)>;

    static constexpr std::chrono::seconds tickInterval{5};

    // Pace timing reads the clock's uptime; sample start times its wall clock.
    SessionActivityModel(SettingsStore& defaults, const Clock& clock, After after);
    ~SessionActivityModel();
    SessionActivityModel(const SessionActivityModel&) = delete;
    SessionActivityModel& operator=(const SessionActivityModel&) = delete;

    Observed<Entries> entries;
    Observed<Paces> paces;

    // Replaceable lookups; the defaults give nothing.
    std::function<std::optional<long long>(const std::string& session)> audioSeconds;
    std::function<std::optional<std::string>(SessionActivity::Pipeline)> modelKey;
    std::function<std::optional<std::string>()> askModelKey;
    std::function<bool(const std::string& session, SessionActivity::Pipeline, SystemTime since)> outputWritten;

    // Replaces what is known of one pipeline and re-assesses pacing.
    void apply(const std::vector<SessionActivity>& activities, SessionActivity::Pipeline pipeline);
    // The running review or summary job as one line: its label and session; none when none runs.
    std::optional<std::string> headline() const;
    // What to show for a meeting: its first running job, else its first listed one.
    std::optional<SessionActivity> activity(const std::string& session) const;
    JobPace pace(const std::string& session) const;
    JobPace paceForKey(const PaceTracker::Key& key) const;

    PaceBaselines& baselines() { return baselines_; }
    SettingsStore& defaults() { return defaults_; }
    bool isTicking() const { return ticker_ != 0; }

    // Whether the pipeline's output file in the session's folder was modified at or after `since`.
    static bool outputFileWritten(const std::filesystem::path& root, const std::string& session,
                                  SessionActivity::Pipeline pipeline, SystemTime since);
    // "transcription|whisper-cpp"; none for the semantic index or without a model.
    std::optional<std::string> baselineKey(SessionActivity::Pipeline pipeline) const;

private:
    void recordBaselines(const std::vector<PaceTracker::Finished>& finished);
    void refreshPaces();
    void updateTicker();
    void scheduleTick(std::uint64_t generation);
    PaceTracker::Time paceNow() const;

    SettingsStore& defaults_;
    const Clock& clock_;
    After after_;
    PaceTracker tracker_;
    PaceBaselines baselines_;
    // The running ticker's generation; 0 while none runs. A tick of an older one does nothing.
    std::uint64_t ticker_ = 0;
    std::uint64_t lastTicker_ = 0;
    // Ticks hold this weakly, so none outlives the model.
    std::shared_ptr<SessionActivityModel*> alive_;
};

} // namespace vellumo
