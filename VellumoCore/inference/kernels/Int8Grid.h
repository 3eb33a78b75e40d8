#pragma once

// The grid that inputs are rounded to int8 on, per group, by the integer products of prompts and of
// generated tokens: the group's largest magnitude becomes 127, each input is multiplied by 127 / that
// and rounded to nearest, ties to even (std::nearbyint in the default rounding mode, and the vector
// conversions `_mm512_maskz_cvtps_epi32`, agree), and one code stands for largest / 127 of input.

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vellumo::inference {

struct Int8Grid {
    float inverse = 0; // multiplies an input to its unrounded code
    float step = 0;    // the input one code stands for; 0 for a group of (almost) nothing
};

// A group of (almost) nothing has no grid: 127 / largest would overflow, so its codes are all zero.
inline Int8Grid int8Grid(float largest)
{
    if (!(largest >= 1e-30f))
        return {};
    return {127.0f / largest, largest / 127.0f};
}

inline Int8Grid int8Grid(const float* x, int64_t n)
{
    float largest = 0;
    for (int64_t e = 0; e < n; ++e)
        largest = std::max(largest, std::fabs(x[e]));
    return int8Grid(largest);
}

#if defined(__x86_64__)
// The grid of a group whose lanes hold its largest magnitudes. (Reduced through memory: GCC 12 warns
// of uninitialised pass-through values in the vector reductions.)
__attribute__((target("avx512f"))) inline Int8Grid int8Grid(__m512 largest)
{
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, largest);
    return int8Grid(*std::max_element(lanes, lanes + 16));
}
#endif

} // namespace vellumo::inference
