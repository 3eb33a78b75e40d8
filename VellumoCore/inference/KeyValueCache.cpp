/*
 * Appending rounds floats to 16-bit halves and lays positions end to end, so position j starts at
 * j * width_ in both arrays. The two read loops widen halves back to floats as they go and never
 * build a float copy of the cache. On x86-64 a run-time check of the processor picks kernels that
 * convert eight values at a time; otherwise scalar loops do the work. Callers must keep the
 * visible count within positions_ and offset + n within width_.
 */
#include "inference/KeyValueCache.h"

#include "inference/Tensor.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vellumo::inference {

namespace {

// Rooms grow by this many positions: geometric growth would hold up to twice a long prompt's cache.
constexpr int64_t kCacheGrowthPositions = 1024;

#if defined(__x86_64__)
// The answer is worked out once and kept. All three features are asked for because the kernels
// below are compiled for all three together.
bool cacheHasF16C()
{
    static const bool supported =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
    return supported;
}

// Whole groups of eight round to nearest in hardware and the rest go through floatToHalf: n = 19
// gives two groups and three single values.
__attribute__((target("avx2,fma,f16c"))) void halvesF16C(const float* src, int64_t n, uint16_t* dst)
{
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
            _mm256_cvtps_ph(_mm256_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    for (; i < n; ++i)
        dst[i] = floatToHalf(src[i]);
}

// Two accumulators let multiply-adds overlap instead of waiting for one another. For n = 27 the
// loops take 16, then 8, then 3 elements. Sums are formed in another order than in the scalar
// loop, so the last bits may differ.
__attribute__((target("avx2,fma,f16c"))) float halfDotF16C(const float* q, const uint16_t* k, int64_t n)
{
    __m256 acc0 = _mm256_setzero_ps(), acc1 = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(q + i),
            _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k + i))), acc0);
        acc1 = _mm256_fmadd_ps(_mm256_loadu_ps(q + i + 8),
            _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k + i + 8))), acc1);
    }
    for (; i + 8 <= n; i += 8)
        acc0 = _mm256_fmadd_ps(_mm256_loadu_ps(q + i),
            _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k + i))), acc0);
    acc0 = _mm256_add_ps(acc0, acc1);
    // Folds eight lanes to four, then two, then one.
    __m128 h = _mm_add_ps(_mm256_castps256_ps128(acc0), _mm256_extractf128_ps(acc0, 1));
    h = _mm_add_ps(h, _mm_movehl_ps(h, h));
    h = _mm_add_ss(h, _mm_movehdup_ps(h));
    float sum = _mm_cvtss_f32(h);
    for (; i < n; ++i)
        sum += q[i] * halfToFloat(k[i]);
    return sum;
}

__attribute__((target("avx2,fma,f16c"))) void halfAxpyF16C(float a, const uint16_t* v, int64_t n, float* o)
{
    const __m256 av = _mm256_set1_ps(a);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(o + i, _mm256_fmadd_ps(av,
            _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i))), _mm256_loadu_ps(o + i)));
    for (; i < n; ++i)
        o[i] += a * halfToFloat(v[i]);
}
#endif

void toHalves(const float* src, int64_t n, uint16_t* dst)
{
#if defined(__x86_64__)
    if (cacheHasF16C()) {
        halvesF16C(src, n, dst);
        return;
    }
#endif
    for (int64_t i = 0; i < n; ++i)
        dst[i] = floatToHalf(src[i]);
}

} // namespace

void KeyValueCache::append(const float* keys, const float* values, int64_t count)
{
    const auto needed = static_cast<size_t>((positions_ + count) * width_);
    // Testing keys_ alone is enough because both arrays are reserved together. Room rounds up to
    // whole blocks: 1000 positions plus 100 more gives (1100 + 1023) / 1024 * 1024 = 2048.
    if (keys_.capacity() < needed) {
        const int64_t room = (positions_ + count + kCacheGrowthPositions - 1) / kCacheGrowthPositions * kCacheGrowthPositions;
        keys_.reserve(static_cast<size_t>(room * width_));
        values_.reserve(static_cast<size_t>(room * width_));
    }
    keys_.resize(needed);
    values_.resize(needed);
    // The new rows start at the old positions_, so the count may only advance after both copies.
    toHalves(keys, count * width_, keys_.data() + positions_ * width_);
    toHalves(values, count * width_, values_.data() + positions_ * width_);
    positions_ += count;
}

void KeyValueCache::clear()
{
    positions_ = 0;
    // Swapping with an empty temporary frees the memory; clearing the vector would keep its
    // capacity, which bytes() counts.
    std::vector<uint16_t>().swap(keys_);
    std::vector<uint16_t>().swap(values_);
}

size_t KeyValueCache::bytes() const { return sizeof(uint16_t) * (keys_.capacity() + values_.capacity()); }

void KeyValueCache::keyDots(const float* q, int64_t offset, int64_t n, int64_t visible, float* out) const
{
    // Shifting the start by offset lets the plain row stride reach the same slice of every
    // position.
    const uint16_t* k = keys_.data() + offset;
#if defined(__x86_64__)
    if (cacheHasF16C()) {
        for (int64_t j = 0; j < visible; ++j)
            out[j] = halfDotF16C(q, k + j * width_, n);
        return;
    }
#endif
    for (int64_t j = 0; j < visible; ++j) {
        float sum = 0;
        for (int64_t e = 0; e < n; ++e)
            sum += q[e] * halfToFloat(k[j * width_ + e]);
        out[j] = sum;
    }
}

void KeyValueCache::addWeightedValues(const float* weights, int64_t offset, int64_t n, int64_t visible, float* o) const
{
    // The sums are added to what o already holds, so the caller sets its starting values.
    const uint16_t* v = values_.data() + offset;
#if defined(__x86_64__)
    if (cacheHasF16C()) {
        for (int64_t j = 0; j < visible; ++j)
            halfAxpyF16C(weights[j], v + j * width_, n, o);
        return;
    }
#endif
    for (int64_t j = 0; j < visible; ++j)
        for (int64_t e = 0; e < n; ++e)
            o[e] += weights[j] * halfToFloat(v[j * width_ + e]);
}

} // namespace vellumo::inference
