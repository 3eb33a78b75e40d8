#include "transcription/QuietestPoint.h"

#include <algorithm>

namespace vellumo {

std::int64_t quietestPoint(std::span<const float> samples, std::int64_t from, std::int64_t to)
{
    constexpr std::int64_t window = 1600;
    if (from == to)
        return from;
    auto count = static_cast<std::int64_t>(samples.size());
    std::int64_t lo = std::clamp<std::int64_t>(from, 0, count);
    std::int64_t hi = std::clamp<std::int64_t>(to, 0, count);
    if (lo == hi || (to <= 0 && from < 0))
        return from;
    if (hi - lo <= window)
        return (lo + hi) / 2;
    double sum = 0;
    for (std::int64_t i = lo; i < lo + window; ++i)
        sum += double(samples[i]) * samples[i];
    double best = sum;
    std::int64_t bestStart = lo;
    for (std::int64_t start = lo + 1; start <= hi - window; ++start) {
        double leaving = samples[start - 1];
        double entering = samples[start + window - 1];
        sum += entering * entering - leaving * leaving;
        if (sum < best) {
            best = sum;
            bestStart = start;
        }
    }
    return bestStart + window / 2;
}

} // namespace vellumo
