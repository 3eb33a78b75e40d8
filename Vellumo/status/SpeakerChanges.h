#pragma once

#include "foundation/Observed.h"

#include <cstdint>
#include <limits>

namespace vellumo {

// Counts the index writes that can change which person a speaker label names, so views
// showing participant names know when to read them again. Main thread only.
class SpeakerChanges {
public:
    const Observed<std::int64_t>& revision() const { return revision_; }
    void setRevision(std::int64_t value) { revision_.set(value); }

    // After a successful speaker-affecting write: always tells the observers, and wraps
    // instead of overflowing.
    void advance()
    {
        const auto current = revision_();
        revision_.assign(current == std::numeric_limits<std::int64_t>::max() ? std::numeric_limits<std::int64_t>::min()
                                                                            : current + 1);
    }

private:
    Observed<std::int64_t> revision_{0};
};

} // namespace vellumo
