#pragma once

#include <optional>
#include <string_view>

namespace vellumo {

// Whether a background job runs as fast as it usually does; ordered by raw value.
enum class JobPace { onPace = 0, slow = 1, verySlow = 2 };

inline std::optional<JobPace> jobPaceFromRawValue(int raw)
{
    if (raw < 0 || raw > 2) return std::nullopt;
    return static_cast<JobPace>(raw);
}

// The pace's name as the screens' rows take it ("onPace", "slow", "verySlow").
inline std::string_view jobPaceName(JobPace pace)
{
    switch (pace) {
    case JobPace::slow: return "slow";
    case JobPace::verySlow: return "verySlow";
    case JobPace::onPace: break;
    }
    return "onPace";
}

} // namespace vellumo
