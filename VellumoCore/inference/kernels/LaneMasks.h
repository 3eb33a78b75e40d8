#pragma once

// Masks for the partial vectors at the ends of rows, the masked store of a panel's sums, and the
// widening of sixteen halves, which the kernels share.

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>

namespace vellumo::inference {

// The first n of sixteen lanes (none for n ≤ 0, all for n ≥ 16).
__attribute__((target("avx512f"))) inline __mmask16 firstLanes(int64_t n)
{
    return n >= 16 ? __mmask16(0xffff) : n <= 0 ? __mmask16(0) : __mmask16((1u << n) - 1);
}

// Sixteen half-precision values widened to floats. The masked form with every lane kept is the same
// instruction as the plain one, which GCC 12 reports as reading an uninitialised vector once inlined.
__attribute__((target("avx512f"))) inline __m512 loadHalves16(const uint16_t* halves)
{
    return _mm512_maskz_cvtph_ps(0xffff, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halves)));
}

// Rows of 32 sums (the first `cols` kept) written, or added, to y for NT rows `ldy` apart.
template <int NT>
__attribute__((target("avx512f"))) inline void storePanelSums(
    __m512 (&c0)[NT], __m512 (&c1)[NT], float* y, int64_t ldy, int64_t cols, bool accumulate)
{
    const __mmask16 m0 = firstLanes(cols), m1 = firstLanes(cols - 16);
#pragma GCC unroll 16
    for (int i = 0; i < NT; ++i) {
        float* yi = y + i * ldy;
        if (accumulate) {
            c0[i] = _mm512_add_ps(c0[i], _mm512_maskz_loadu_ps(m0, yi));
            c1[i] = _mm512_add_ps(c1[i], _mm512_maskz_loadu_ps(m1, yi + 16));
        }
        _mm512_mask_storeu_ps(yi, m0, c0[i]);
        _mm512_mask_storeu_ps(yi + 16, m1, c1[i]);
    }
}

} // namespace vellumo::inference
#endif
