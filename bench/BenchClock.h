#pragma once

// Wall and processor time for the benchmarks' own figures.

#include "BenchCpuTime.h"

#include <chrono>

namespace vellumo::bench {

// Seconds on the steady clock.
inline double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace vellumo::bench
