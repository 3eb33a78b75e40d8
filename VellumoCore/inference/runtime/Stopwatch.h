#pragma once

#include <chrono>

namespace vellumo::inference {

// Seconds of the steady clock since `start`, for the timings runs report.
inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace vellumo::inference
