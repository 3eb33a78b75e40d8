#pragma once

#include "asking/AskStage.h"
#include "foundation/Iso8601.h"

#include <chrono>
#include <optional>
#include <vector>

namespace vellumo {

// Spaces a run's stages so quick ones do not flash past. A fresh queue per run; it only grows.
struct AskStageQueue {
    struct Entry {
        AskStage stage;
        SystemTime showAt; // never earlier than the entry before it
        bool operator==(const Entry&) const = default;
    };
    struct Current {
        AskStage stage;
        std::optional<SystemTime> next;
        bool operator==(const Current&) const = default;
    };

    static constexpr std::chrono::milliseconds spacing{650};

    std::vector<Entry> entries;

    bool operator==(const AskStageQueue&) const = default;

    void enqueue(AskStage stage, SystemTime now);
    // The latest entry due at `now`, with when the one after it is due.
    std::optional<Current> current(SystemTime now) const;
};

// One line on what a run went through: widenings, restarts and how much it read.
struct AskTrailSummary {
    static std::optional<std::string> line(const std::vector<AskStage>& trail);
};

} // namespace vellumo
