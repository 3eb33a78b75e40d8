#pragma once

#include "activity/JobPace.h"
#include "activity/SessionActivity.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// The running jobs being timed, reconciled with each new activity list and
// re-assessed over time. A plain value, kept by its owner on one thread.
struct PaceTracker {
    using Time = std::chrono::system_clock::time_point;

    struct Key {
        std::string session;
        SessionActivity::Pipeline pipeline = SessionActivity::Pipeline::transcription;
        auto operator<=>(const Key&) const = default;
        bool operator==(const Key&) const = default;
    };

    struct Job {
        Time startedAt;  // when the tracker first saw the job running
        std::optional<double> lastFraction;
        SessionActivity::Stage lastStage;
        JobPace pace = JobPace::onPace;
        std::optional<Time> slowSince;  // present exactly while slow or very slow
        bool operator==(const Job&) const = default;
    };

    struct Finished {
        std::string session;
        SessionActivity::Pipeline pipeline = SessionActivity::Pipeline::transcription;
        double seconds = 0;
        bool operator==(const Finished&) const = default;
    };

    // Expected duration in seconds of a job, or nothing without a baseline.
    using BaselineFunction = std::function<std::optional<double>(const Key&)>;

    std::map<Key, Job> jobs;

    // Takes a new activity list; returns the jobs that finished (no longer listed
    // as running after reaching their end). Jobs that stopped short yield nothing.
    std::vector<Finished> update(const std::vector<SessionActivity>& activities, Time now);
    void assess(Time now, const BaselineFunction& baseline);
    // Only the jobs that are not on pace.
    std::map<Key, JobPace> paces() const;
    bool hasJobs() const { return !jobs.empty(); }

    bool operator==(const PaceTracker&) const = default;
};

} // namespace vellumo
