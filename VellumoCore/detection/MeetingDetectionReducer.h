#pragma once

#include "detection/MeetingDetectionEvent.h"
#include "detection/MeetingDetectionReducerConfiguration.h"
#include "detection/MeetingSource.h"

#include <chrono>
#include <optional>
#include <variant>
#include <vector>

namespace vellumo {

// Decides when a meeting starts and ends from a series of observations of the active
// sources. A plain value without clock or threads: the same observations always give
// the same events. Times are positions on the detection engine's observation timeline.
class MeetingDetectionReducer {
public:
    using Configuration = MeetingDetectionReducerConfiguration;
    using Time = std::chrono::duration<double>;

    struct Candidate {
        MeetingSource source;
        Time since{};
        int confirmations = 1;
        bool operator==(const Candidate&) const = default;
    };
    struct Detected {
        MeetingSource source;
        std::optional<Time> missingSince;
        bool operator==(const Detected&) const = default;
    };
    struct Suppressed {
        // Unique by key.
        std::vector<MeetingSource> sources;
        std::optional<Time> clearSince;
        bool operator==(const Suppressed&) const = default;
    };
    struct Idle {
        bool operator==(const Idle&) const = default;
    };
    using State = std::variant<Candidate, Detected, Suppressed, Idle>;

    explicit MeetingDetectionReducer(Configuration configuration = {}) : configuration_(configuration) {}

    // One observation of the sources active now (duplicates by key count once); at most one event.
    std::vector<MeetingDetectionEvent> observe(const std::vector<MeetingSource>& active, Time now);
    // Sets the tracked meeting (or candidate) aside until its sources stay away for the grace period.
    void suppressCurrentMeeting();
    // Suppresses the given sources, or goes idle when there are none.
    void suppress(std::vector<MeetingSource> sources);
    void reset();

    // The source of a detected meeting; none otherwise (a candidate has not started).
    std::optional<MeetingSource> detectedSource() const;

    const State& state() const { return state_; }
    const Configuration& configuration() const { return configuration_; }
    std::optional<Time> lastObservedAt() const { return lastObservedAt_; }
    // Used by the engine's stop: the last observation is forgotten, the state kept.
    void setState(State state) { state_ = std::move(state); }
    void forgetLastObservation() { lastObservedAt_.reset(); }

private:
    Configuration configuration_;
    State state_ = Idle{};
    std::optional<Time> lastObservedAt_;
};

} // namespace vellumo
