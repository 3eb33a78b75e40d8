#pragma once

#include <optional>

namespace vellumo {

// Whether a background job runs as fast as it usually does; ordered by raw value.
enum class JobPace { onPace = 0, slow = 1, verySlow = 2 };

inline std::optional<JobPace> jobPaceFromRawValue(int raw)
{
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<JobPace>(raw);
}

} // namespace vellumo
