#include "inference/chat/KeyValueCache.h"

#include "inference/runtime/Tensor.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vellumo::inference {

namespace {

// Rooms grow by this many positions: geometric growth would hold up to twice a long prompt's cache.
constexpr int64_t kCacheGrowthPositions = 1024;

#if defined(__x86_64__)
bool cacheHasF16C()
{
    static const bool supported =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("f16c");
    return supported;
}

__attribute__((target("avx2,fma,f16c"))) void halvesF16C(const float* src, int64_t n, uint16_t* dst)
{
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
            _mm256_cvtps_ph(_mm256_loadu_ps(src + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    for (; i < n; ++i)
        dst[i] = floatToHalf(src[i]);
}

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

KeyValueCache::KeyValueCache(int64_t width, int64_t window, int64_t spare)
    : width_(width), window_(std::max<int64_t>(0, window)), spare_(std::max<int64_t>(0, spare))
{
}

void KeyValueCache::regrow(int64_t capacity)
{
    auto keys = std::make_unique_for_overwrite<uint16_t[]>(static_cast<size_t>(capacity * width_));
    auto values = std::make_unique_for_overwrite<uint16_t[]>(static_cast<size_t>(capacity * width_));
    const int64_t kept = std::max(first_, positions_ - capacity);
    for (int64_t p = kept; p < positions_; ++p) {
        const auto row = static_cast<size_t>(width_) * sizeof(uint16_t);
        std::memcpy(keys.get() + (p % capacity) * width_, keys_.get() + (p % capacity_) * width_, row);
        std::memcpy(values.get() + (p % capacity) * width_, values_.get() + (p % capacity_) * width_, row);
    }
    keys_ = std::move(keys);
    values_ = std::move(values);
    capacity_ = capacity;
    first_ = kept;
}

void KeyValueCache::append(const float* keys, const float* values, int64_t count)
{
    if (count <= 0)
        return;
    const int64_t end = positions_ + count;
    const int64_t rooms = (end + kCacheGrowthPositions - 1) / kCacheGrowthPositions * kCacheGrowthPositions;
    if (window_ > 0) {
        // The first of the new positions still looks back window − 1 positions; a short
        // conversation holds only the rooms it fills.
        const int64_t ring = std::max(window_ - 1 + count + spare_, window_ + spare_);
        const int64_t wanted = std::min(ring, rooms);
        if (capacity_ < wanted)
            regrow(wanted);
    } else if (capacity_ < end) {
        regrow(rooms);
    }
    // Long appends to a ring write only the rows that survive them.
    const int64_t from = std::max(positions_, end - capacity_);
    for (int64_t p = from; p < end; ++p) {
        const int64_t row = (p % capacity_) * width_, source = (p - positions_) * width_;
        toHalves(keys + source, width_, keys_.get() + row);
        toHalves(values + source, width_, values_.get() + row);
    }
    positions_ = end;
    first_ = std::max(first_, end - capacity_);
}

bool KeyValueCache::canTruncate(int64_t positions) const
{
    if (positions < 0 || positions > positions_)
        return false;
    const int64_t needed = window_ > 0 ? std::max<int64_t>(0, positions - window_ + 1) : 0;
    return first_ <= needed;
}

bool KeyValueCache::truncate(int64_t positions)
{
    if (!canTruncate(positions))
        return false;
    positions_ = positions;
    return true;
}

void KeyValueCache::clear()
{
    positions_ = first_ = capacity_ = 0;
    keys_.reset();
    values_.reset();
}

size_t KeyValueCache::bytes() const { return 2 * sizeof(uint16_t) * static_cast<size_t>(capacity_ * width_); }

// Calls body(first row, rows) over the contiguous runs of
// rows holding positions [from, to): at most two in a ring.
template<class Body>
void KeyValueCache::forEachRun(int64_t from, int64_t to, Body&& body) const
{
    while (from < to) {
        const int64_t row = from % capacity_;
        const int64_t rows = std::min(to - from, capacity_ - row);
        body(row, rows);
        from += rows;
    }
}

void KeyValueCache::keyDots(const float* q, int64_t offset, int64_t n, int64_t from, int64_t to, float* out, const CacheQueries& group) const
{
    int64_t done = 0;
    forEachRun(from, to, [&](int64_t row, int64_t rows) {
        const uint16_t* k = keys_.get() + row * width_ + offset;
        float* o = out + done;
        done += rows;
#if defined(__x86_64__)
        if (cacheHasF16C()) {
            for (int64_t j = 0; j < rows; ++j)
                for (int64_t g = 0; g < group.count; ++g)
                    o[g * group.outStride + j] = halfDotF16C(q + g * group.stride, k + j * width_, n);
            return;
        }
#endif
        for (int64_t j = 0; j < rows; ++j)
            for (int64_t g = 0; g < group.count; ++g) {
                const float* qg = q + g * group.stride;
                float sum = 0;
                for (int64_t e = 0; e < n; ++e)
                    sum += qg[e] * halfToFloat(k[j * width_ + e]);
                o[g * group.outStride + j] = sum;
            }
    });
}

void KeyValueCache::addWeightedValues(const float* weights, int64_t offset, int64_t n, int64_t from, int64_t to, float* o,
    const CacheQueries& group) const
{
    int64_t done = 0;
    forEachRun(from, to, [&](int64_t row, int64_t rows) {
        const uint16_t* v = values_.get() + row * width_ + offset;
        const float* w = weights + done;
        done += rows;
#if defined(__x86_64__)
        if (cacheHasF16C()) {
            for (int64_t j = 0; j < rows; ++j)
                for (int64_t g = 0; g < group.count; ++g)
                    halfAxpyF16C(w[g * group.outStride + j], v + j * width_, n, o + g * group.stride);
            return;
        }
#endif
        for (int64_t j = 0; j < rows; ++j)
            for (int64_t g = 0; g < group.count; ++g) {
                const float a = w[g * group.outStride + j];
                float* og = o + g * group.stride;
                for (int64_t e = 0; e < n; ++e)
                    og[e] += a * halfToFloat(v[j * width_ + e]);
            }
    });
}

} // namespace vellumo::inference
