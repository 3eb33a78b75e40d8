#include "inference/chat/KeyValueCache.h"

#include "inference/kernels/HalfKernels.h"
#include "inference/runtime/Tensor.h"

#include <algorithm>
#include <cstring>


namespace vellumo::inference {

namespace {

// Rooms grow by this many positions: geometric growth would hold up to twice a long prompt's cache.
constexpr int64_t kCacheGrowthPositions = 1024;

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
        floatsToHalves(keys + source, width_, keys_.get() + row);
        floatsToHalves(values + source, width_, values_.get() + row);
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
        halfRowDots(q, group.stride, group.count, k, width_, rows, n, o, group.outStride);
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
        halfRowsAddWeighted(w, group.outStride, group.count, v, width_, rows, n, o, group.stride);
    });
}

} // namespace vellumo::inference
