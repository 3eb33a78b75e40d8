#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace vellumo {

// When the live draft engine runs next and on which track: tracks with enough new, audible audio,
// in turn, and never sooner after a track's last draft than three times what it took (at least 4 s).
struct LiveDraftSchedule {
    using Instant = std::chrono::nanoseconds; // on the continuous clock
    using Duration = std::chrono::nanoseconds;

    static constexpr std::int64_t minimumPending = 32'000;
    static constexpr std::int64_t loudnessWindow = 1'600;
    static constexpr float loudnessThreshold = 0.01f;

    struct Last {
        Instant at{};
        Duration took{};
        std::int64_t upTo = 0; // track position the pass transcribed up to
    };
    struct Candidate {
        int track = 0;
        std::int64_t pendingStart = 0;
        std::span<const float> pending;
    };

    std::map<int, Last> last;
    int nextTrack = 0;

    // The track to draft now, if any; a pick makes the following track first in line.
    std::optional<int> pick(const std::vector<Candidate>& candidates, Instant now);
};

} // namespace vellumo
