#pragma once

// The plain memory read rate of a pool's threads, measured beside a kernel's figure so that the
// kernel's bytes per second can be read as a share of what the machine gives in the same run.

#include "BenchClock.h"

#include "inference/runtime/ThreadPool.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace vellumo::bench {

// The sum of 64-byte lines [begin, end) of `words`, read as a kernel streaming weights reads them.
#if defined(__x86_64__)
__attribute__((target("avx2"))) inline int64_t sumLines(const int64_t* words, int64_t begin, int64_t end)
{
    const auto* lines = reinterpret_cast<const __m256i*>(words);
    __m256i a = _mm256_setzero_si256(), b = _mm256_setzero_si256(), c = _mm256_setzero_si256(), d = _mm256_setzero_si256();
    int64_t i = begin;
    for (; i + 2 <= end; i += 2) {
        a = _mm256_add_epi64(a, _mm256_load_si256(lines + 2 * i));
        b = _mm256_add_epi64(b, _mm256_load_si256(lines + 2 * i + 1));
        c = _mm256_add_epi64(c, _mm256_load_si256(lines + 2 * i + 2));
        d = _mm256_add_epi64(d, _mm256_load_si256(lines + 2 * i + 3));
    }
    if (i < end) {
        a = _mm256_add_epi64(a, _mm256_load_si256(lines + 2 * i));
        b = _mm256_add_epi64(b, _mm256_load_si256(lines + 2 * i + 1));
    }
    alignas(32) int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi64(_mm256_add_epi64(a, b), _mm256_add_epi64(c, d)));
    return lanes[0] + lanes[1] + lanes[2] + lanes[3];
}
#else
inline int64_t sumLines(const int64_t* words, int64_t begin, int64_t end)
{
    int64_t sum = 0;
    for (int64_t i = begin * 8; i < end * 8; ++i)
        sum += words[i];
    return sum;
}
#endif

// The plain read rate of the pool's threads over `bytes` (rounded to 64-byte lines) that no cache
// holds: the best of five passes, in bytes per second.
inline double memoryReadRate(inference::ThreadPool& pool, size_t bytes)
{
    const size_t lines = bytes / 64;
    std::unique_ptr<void, decltype(&std::free)> storage(std::aligned_alloc(64, lines * 64), &std::free);
    auto* words = static_cast<int64_t*>(storage.get());
    pool.parallelFor(static_cast<int64_t>(lines), [&](int64_t begin, int64_t end) {
        for (int64_t i = begin * 8; i < end * 8; ++i)
            words[i] = i;
    });
    std::atomic<int64_t> sink{0};
    double best = 1e9;
    for (int pass = 0; pass < 5; ++pass) {
        const double t0 = now();
        pool.parallelFor(static_cast<int64_t>(lines), 4096, [&](int64_t begin, int64_t end) {
            sink.fetch_add(sumLines(words, begin, end), std::memory_order_relaxed);
        });
        best = std::min(best, now() - t0);
    }
    if (sink.load() == 42) // keeps the sums from being optimised away
        std::printf("(sum 42)\n");
    return static_cast<double>(lines * 64) / best;
}

} // namespace vellumo::bench
