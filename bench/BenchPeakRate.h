#pragma once

// The arithmetic ceiling of a pool's threads, measured beside a compute-bound figure so that the
// figure can be read against what the processor can do at all in the same run: independent chains
// of fused multiply-adds on single-precision lanes, and of 8-bit products, each on the widest
// instruction the kernels may use here (512-bit lanes and the 8-bit dot product where the
// processor has them). Registers only: nothing is read from memory.

#include "BenchClock.h"

#include "inference/runtime/CpuFeatures.h"
#include "inference/runtime/ThreadPool.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

namespace vellumo::bench {

// Rates per second of a core's own time (the thread's processor time, not the wall clock), so
// that a figure taken while other programs share the machine still reads as what one core does
// while it runs; the pool's ceiling is this times its threads.
struct PeakRate {
    double floatMultiplyAdds = 0; // single-precision multiply-adds a core-second
    double byteMultiplyAdds = 0;  // 8-bit multiply-adds a core-second (0: not measured)
    const char* floatInstruction = "";
    const char* byteInstruction = "";
};

namespace detail {

constexpr int64_t kPeakRounds = 1 << 24;

#if defined(__x86_64__)
// Ten independent chains hide the multiply-add latency on every current core; returns the lanes'
// sum so the work stays. 8 lanes × 10 chains multiply-adds a round.
__attribute__((target("avx2,fma"))) inline float floatChains(int64_t rounds)
{
    // Each chain starts from its own value: chains that start alike compute alike, and the
    // compiler keeps one of them.
    __m256 a0 = _mm256_set1_ps(0.10f), a1 = _mm256_set1_ps(0.11f), a2 = _mm256_set1_ps(0.12f), a3 = _mm256_set1_ps(0.13f),
           a4 = _mm256_set1_ps(0.14f), a5 = _mm256_set1_ps(0.15f), a6 = _mm256_set1_ps(0.16f), a7 = _mm256_set1_ps(0.17f),
           a8 = _mm256_set1_ps(0.18f), a9 = _mm256_set1_ps(0.19f);
    const __m256 x = _mm256_set1_ps(0.999999f), y = _mm256_set1_ps(1e-7f);
    for (int64_t r = 0; r < rounds; ++r) {
        a0 = _mm256_fmadd_ps(a0, x, y);
        a1 = _mm256_fmadd_ps(a1, x, y);
        a2 = _mm256_fmadd_ps(a2, x, y);
        a3 = _mm256_fmadd_ps(a3, x, y);
        a4 = _mm256_fmadd_ps(a4, x, y);
        a5 = _mm256_fmadd_ps(a5, x, y);
        a6 = _mm256_fmadd_ps(a6, x, y);
        a7 = _mm256_fmadd_ps(a7, x, y);
        a8 = _mm256_fmadd_ps(a8, x, y);
        a9 = _mm256_fmadd_ps(a9, x, y);
    }
    const __m256 s = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)),
        _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(a4, a5), _mm256_add_ps(a6, a7)), _mm256_add_ps(a8, a9)));
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, s);
    return lanes[0] + lanes[7];
}

// Six independent chains of the byte product the integer kernels build on where there are no
// dot-product instructions (unsigned × signed bytes summed in pairs), its sums kept in 16 bits:
// 32 byte multiply-adds per chain a round. A kernel also widens its sums now and then, so none
// can beat this rate.
__attribute__((target("avx2"))) inline int32_t byteChains(int64_t rounds)
{
    // Each chain has its own multiplicand, hidden from the compiler every round, so that no
    // product is shared between chains or hoisted out of the loop.
    __m256i u0 = _mm256_set1_epi8(3), u1 = _mm256_set1_epi8(5), u2 = _mm256_set1_epi8(7), u3 = _mm256_set1_epi8(9),
            u4 = _mm256_set1_epi8(11), u5 = _mm256_set1_epi8(13);
    const __m256i s = _mm256_set1_epi8(-2);
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0;
    for (int64_t r = 0; r < rounds; ++r) {
        __asm__ volatile("" : "+x"(u0), "+x"(u1), "+x"(u2), "+x"(u3), "+x"(u4), "+x"(u5));
        a0 = _mm256_add_epi16(a0, _mm256_maddubs_epi16(u0, s));
        a1 = _mm256_add_epi16(a1, _mm256_maddubs_epi16(u1, s));
        a2 = _mm256_add_epi16(a2, _mm256_maddubs_epi16(u2, s));
        a3 = _mm256_add_epi16(a3, _mm256_maddubs_epi16(u3, s));
        a4 = _mm256_add_epi16(a4, _mm256_maddubs_epi16(u4, s));
        a5 = _mm256_add_epi16(a5, _mm256_maddubs_epi16(u5, s));
    }
    const __m256i t = _mm256_add_epi16(_mm256_add_epi16(_mm256_add_epi16(a0, a1), _mm256_add_epi16(a2, a3)),
        _mm256_add_epi16(a4, a5));
    alignas(32) int16_t lanes[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), t);
    return lanes[0] + lanes[7];
}

// The same chains on 512-bit lanes: 16 lanes × 10 chains a round.
__attribute__((target("avx512f"))) inline float floatChains512(int64_t rounds)
{
    __m512 a0 = _mm512_set1_ps(0.10f), a1 = _mm512_set1_ps(0.11f), a2 = _mm512_set1_ps(0.12f), a3 = _mm512_set1_ps(0.13f),
           a4 = _mm512_set1_ps(0.14f), a5 = _mm512_set1_ps(0.15f), a6 = _mm512_set1_ps(0.16f), a7 = _mm512_set1_ps(0.17f),
           a8 = _mm512_set1_ps(0.18f), a9 = _mm512_set1_ps(0.19f);
    const __m512 x = _mm512_set1_ps(0.999999f), y = _mm512_set1_ps(1e-7f);
    for (int64_t r = 0; r < rounds; ++r) {
        a0 = _mm512_fmadd_ps(a0, x, y);
        a1 = _mm512_fmadd_ps(a1, x, y);
        a2 = _mm512_fmadd_ps(a2, x, y);
        a3 = _mm512_fmadd_ps(a3, x, y);
        a4 = _mm512_fmadd_ps(a4, x, y);
        a5 = _mm512_fmadd_ps(a5, x, y);
        a6 = _mm512_fmadd_ps(a6, x, y);
        a7 = _mm512_fmadd_ps(a7, x, y);
        a8 = _mm512_fmadd_ps(a8, x, y);
        a9 = _mm512_fmadd_ps(a9, x, y);
    }
    const __m512 s = _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(a0, a1), _mm512_add_ps(a2, a3)),
        _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(a4, a5), _mm512_add_ps(a6, a7)), _mm512_add_ps(a8, a9)));
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, s);
    return lanes[0] + lanes[15];
}

// The byte product on 512-bit lanes without the dot product: 64 multiply-adds per chain a round.
__attribute__((target("avx512f,avx512bw"))) inline int32_t byteChains512(int64_t rounds)
{
    __m512i u0 = _mm512_set1_epi8(3), u1 = _mm512_set1_epi8(5), u2 = _mm512_set1_epi8(7), u3 = _mm512_set1_epi8(9),
            u4 = _mm512_set1_epi8(11), u5 = _mm512_set1_epi8(13);
    const __m512i s = _mm512_set1_epi8(-2);
    __m512i a0 = _mm512_setzero_si512(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0;
    for (int64_t r = 0; r < rounds; ++r) {
        __asm__ volatile("" : "+v"(u0), "+v"(u1), "+v"(u2), "+v"(u3), "+v"(u4), "+v"(u5));
        a0 = _mm512_add_epi16(a0, _mm512_maddubs_epi16(u0, s));
        a1 = _mm512_add_epi16(a1, _mm512_maddubs_epi16(u1, s));
        a2 = _mm512_add_epi16(a2, _mm512_maddubs_epi16(u2, s));
        a3 = _mm512_add_epi16(a3, _mm512_maddubs_epi16(u3, s));
        a4 = _mm512_add_epi16(a4, _mm512_maddubs_epi16(u4, s));
        a5 = _mm512_add_epi16(a5, _mm512_maddubs_epi16(u5, s));
    }
    const __m512i t = _mm512_add_epi16(_mm512_add_epi16(_mm512_add_epi16(a0, a1), _mm512_add_epi16(a2, a3)),
        _mm512_add_epi16(a4, a5));
    alignas(64) int16_t lanes[32];
    _mm512_store_si512(lanes, t);
    return lanes[0] + lanes[31];
}

// The 8-bit dot product (four unsigned × signed bytes into each 32-bit sum, no widening needed):
// 64 multiply-adds per chain a round; ten chains hide its latency.
__attribute__((target("avx512f,avx512vnni"))) inline int32_t dotChains512(int64_t rounds)
{
    __m512i u0 = _mm512_set1_epi8(3), u1 = _mm512_set1_epi8(5), u2 = _mm512_set1_epi8(7), u3 = _mm512_set1_epi8(9),
            u4 = _mm512_set1_epi8(11);
    const __m512i s = _mm512_set1_epi8(-2);
    // Chains 5–9 share the multiplicands of 0–4, so they start from other sums: two chains alike
    // from the start compute alike, and the compiler keeps one of them.
    __m512i a0 = _mm512_setzero_si512(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = _mm512_set1_epi32(1),
            a6 = _mm512_set1_epi32(2), a7 = _mm512_set1_epi32(3), a8 = _mm512_set1_epi32(4), a9 = _mm512_set1_epi32(5);
    for (int64_t r = 0; r < rounds; ++r) {
        __asm__ volatile("" : "+v"(u0), "+v"(u1), "+v"(u2), "+v"(u3), "+v"(u4));
        a0 = _mm512_dpbusd_epi32(a0, u0, s);
        a1 = _mm512_dpbusd_epi32(a1, u1, s);
        a2 = _mm512_dpbusd_epi32(a2, u2, s);
        a3 = _mm512_dpbusd_epi32(a3, u3, s);
        a4 = _mm512_dpbusd_epi32(a4, u4, s);
        a5 = _mm512_dpbusd_epi32(a5, u0, s);
        a6 = _mm512_dpbusd_epi32(a6, u1, s);
        a7 = _mm512_dpbusd_epi32(a7, u2, s);
        a8 = _mm512_dpbusd_epi32(a8, u3, s);
        a9 = _mm512_dpbusd_epi32(a9, u4, s);
    }
    const __m512i t = _mm512_add_epi32(_mm512_add_epi32(_mm512_add_epi32(a0, a1), _mm512_add_epi32(a2, a3)),
        _mm512_add_epi32(_mm512_add_epi32(_mm512_add_epi32(a4, a5), _mm512_add_epi32(a6, a7)), _mm512_add_epi32(a8, a9)));
    alignas(64) int32_t lanes[16];
    _mm512_store_si512(lanes, t);
    return lanes[0] + lanes[15];
}
#endif

} // namespace detail

namespace detail {

inline double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The median of the threads' own rates: every thread of the pool runs `chains` at once.
template <typename Chains>
double perCoreRate(inference::ThreadPool& pool, double multiplyAddsPerRound, Chains chains)
{
    const int64_t threads = pool.threads();
    std::vector<double> rates(static_cast<size_t>(threads));
    std::atomic<int64_t> sink{0};
    pool.parallelFor(threads, 1, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            const double t0 = threadSeconds();
            sink.fetch_add(static_cast<int64_t>(chains(kPeakRounds)), std::memory_order_relaxed);
            rates[static_cast<size_t>(i)] = multiplyAddsPerRound * static_cast<double>(kPeakRounds) / (threadSeconds() - t0);
        }
    });
    if (sink.load() == 42) // keeps the chains from being optimised away
        std::printf("(sum 42)\n");
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

} // namespace detail

// The best of three passes of every thread of the pool running the chains at once.
inline PeakRate measurePeakRate(inference::ThreadPool& pool)
{
    PeakRate peak;
#if defined(__x86_64__)
    // The kernels' own view of the processor: what they may use is what the ceiling is read at.
    const inference::CpuFeatures& cpu = inference::cpuFeatures();
    if (!cpu.hasAvx2Fma()) return peak;
    for (int pass = 0; pass < 3; ++pass) {
        if (cpu.avx512f) {
            peak.floatMultiplyAdds = std::max(peak.floatMultiplyAdds, detail::perCoreRate(pool, 16 * 10, detail::floatChains512));
            peak.floatInstruction = "512-bit fused multiply-add";
        } else {
            peak.floatMultiplyAdds = std::max(peak.floatMultiplyAdds, detail::perCoreRate(pool, 8 * 10, detail::floatChains));
            peak.floatInstruction = "256-bit fused multiply-add";
        }
        if (cpu.hasAvx512Bw() && cpu.avx512vnni) {
            peak.byteMultiplyAdds = std::max(peak.byteMultiplyAdds, detail::perCoreRate(pool, 64 * 10, detail::dotChains512));
            peak.byteInstruction = "512-bit 8-bit dot product";
        } else if (cpu.hasAvx512Bw()) {
            peak.byteMultiplyAdds = std::max(peak.byteMultiplyAdds, detail::perCoreRate(pool, 64 * 6, detail::byteChains512));
            peak.byteInstruction = "512-bit byte products in pairs";
        } else {
            peak.byteMultiplyAdds = std::max(peak.byteMultiplyAdds, detail::perCoreRate(pool, 32 * 6, detail::byteChains));
            peak.byteInstruction = "256-bit byte products in pairs";
        }
    }
#else
    (void)pool;
#endif
    return peak;
}

// Prints `work` multiply-adds for one `unit` (a text, a token) beside the pool's 8-bit peak
// measured now (the single-precision peak beside it): the most units a second the threads could
// make, and the processor time a unit took against the least it could.
inline void printArithmeticLimit(inference::ThreadPool& pool, const char* what, double work, const char* unit,
    double processorSecondsPerUnit)
{
    const PeakRate peak = measurePeakRate(pool);
    if (!(peak.byteMultiplyAdds > 0)) return;
    const int threads = pool.threads();
    std::printf("%s: %.2f G multiply-adds a %s; a core's peak measured now %.1f G a second on 8-bit products (%s; %.1f G "
                "single-precision): at most %.1f %ss a second on %d threads (%.1f single-precision); this run took "
                "%.3f processor-s a %s against at least %.3f\n",
        what, work / 1e9, unit, peak.byteMultiplyAdds / 1e9, peak.byteInstruction, peak.floatMultiplyAdds / 1e9,
        peak.byteMultiplyAdds * threads / work,
        unit, threads, peak.floatMultiplyAdds * threads / work, processorSecondsPerUnit, unit, work / peak.byteMultiplyAdds);
}

} // namespace vellumo::bench
