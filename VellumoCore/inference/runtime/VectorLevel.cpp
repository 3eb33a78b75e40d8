#include "inference/runtime/VectorLevel.h"

#include <algorithm>
#include <atomic>

namespace vellumo::inference {

namespace {

VectorLevel detected()
{
#if defined(__x86_64__)
    // The AVX-512 kernels also use the AVX2 ones for their tails and conversions.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
    if (avx2 && __builtin_cpu_supports("avx512f"))
        return VectorLevel::avx512;
    if (avx2)
        return VectorLevel::avx2;
#endif
    return VectorLevel::portable;
}

std::atomic<VectorLevel> ceilingLevel{VectorLevel::avx512};

} // namespace

VectorLevel vectorLevel()
{
    static const VectorLevel supported = detected();
    return std::min(supported, ceilingLevel.load(std::memory_order_relaxed));
}

bool atLeast(VectorLevel level)
{
    return vectorLevel() >= level;
}

VectorLevel limitVectorLevel(VectorLevel ceiling)
{
    return ceilingLevel.exchange(ceiling);
}

} // namespace vellumo::inference
