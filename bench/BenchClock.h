#pragma once

// Wall and processor time for the benchmarks' own figures.

#include <chrono>
#include <sys/resource.h>

namespace vellumo::bench {

// Seconds on the steady clock.
inline double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor time of the whole process: on a shared machine it tells the work done apart from the
// time spent waiting for a core.
inline double cpuSeconds()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace vellumo::bench
