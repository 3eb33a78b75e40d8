#pragma once

#include <cstdint>
#include <vector>

namespace vellumo::inference {

// The keys and values of one attention layer in half precision (F16), one row of `width` values per
// position: half the memory of floats, read directly by the attention products below.
class KeyValueCache {
public:
    explicit KeyValueCache(int64_t width = 0) : width_(width) {}

    int64_t width() const { return width_; }
    int64_t positions() const { return positions_; }
    // Appends `count` positions: keys and values [count × width] floats.
    void append(const float* keys, const float* values, int64_t count);
    // Forgets everything and gives the memory back.
    void clear();
    // Bytes held, including room reserved for coming positions.
    size_t bytes() const;

    // out[j] = q · key_j[offset, offset + n) for positions j < visible.
    void keyDots(const float* q, int64_t offset, int64_t n, int64_t visible, float* out) const;
    // o[0, n) += Σ_{j < visible} weights[j] · value_j[offset, offset + n).
    void addWeightedValues(const float* weights, int64_t offset, int64_t n, int64_t visible, float* o) const;

private:
    int64_t width_ = 0;
    int64_t positions_ = 0;
    std::vector<uint16_t> keys_, values_;
};

} // namespace vellumo::inference
