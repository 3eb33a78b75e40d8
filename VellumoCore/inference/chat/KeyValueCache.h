#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace vellumo::inference {

// Query heads that share one key/value head: the products read each cached row once for all of them.
struct CacheQueries {
    int64_t count = 1;
    int64_t stride = 0;    // floats from one query's vector (q, or o) to the next's
    int64_t outStride = 0; // floats from one query's scores (or weights) to the next's
};

// The keys and values of one attention layer in half precision (F16), one row of `width` values per
// position: half the memory of floats, read directly by the attention products below.
//
// A cache with a window serves layers whose query at position p sees only [p − window + 1, p]: it
// holds a ring of the last positions (the window, the positions appended together, and `spare` more
// so that it can still be cut back a little) instead of the whole history. Without a window every
// position is kept, in rooms that grow as positions arrive.
class KeyValueCache {
public:
    explicit KeyValueCache(int64_t width = 0, int64_t window = 0, int64_t spare = 0);

    int64_t width() const { return width_; }
    int64_t window() const { return window_; }
    // Positions appended so far: the next one appended is this position.
    int64_t positions() const { return positions_; }
    // The oldest position still held.
    int64_t first() const { return first_; }

    // Appends `count` positions: keys and values [count × width] floats.
    void append(const float* keys, const float* values, int64_t count);
    // Goes back to `positions` positions. False, changing nothing, when a query at that position would
    // need positions the window already dropped, or when there are fewer positions than that.
    bool truncate(int64_t positions);
    bool canTruncate(int64_t positions) const;
    // Forgets everything and gives the memory back.
    void clear();
    // Bytes held, including room reserved for coming positions.
    size_t bytes() const;

    // out[j − from] = q · key_j[offset, offset + n) for positions from ≤ j < to; first() ≤ from, to ≤ positions().
    // With a group, query g's vector starts at q + g · stride and its scores at out + g · outStride.
    void keyDots(const float* q, int64_t offset, int64_t n, int64_t from, int64_t to, float* out, const CacheQueries& group = {}) const;
    // o[0, n) += Σ_{from ≤ j < to} weights[j − from] · value_j[offset, offset + n); with a group, query
    // g's weights start at weights + g · outStride and its sum at o + g · stride.
    void addWeightedValues(const float* weights, int64_t offset, int64_t n, int64_t from, int64_t to, float* o,
        const CacheQueries& group = {}) const;
    // The same over positions [0, visible) of a cache without a window.
    void keyDots(const float* q, int64_t offset, int64_t n, int64_t visible, float* out) const
    {
        keyDots(q, offset, n, 0, visible, out);
    }
    void addWeightedValues(const float* weights, int64_t offset, int64_t n, int64_t visible, float* o) const
    {
        addWeightedValues(weights, offset, n, 0, visible, o);
    }

    // Positions [from, to) of columns [offset, offset + n) of the keys (or the values) as floats, row
    // j − from at out + (j − from) · outStride; first() ≤ from, to ≤ positions().
    void rowsToFloats(bool values, int64_t offset, int64_t n, int64_t from, int64_t to, float* out, int64_t outStride) const;

private:
    // Position p lives in row p mod capacity_.
    void regrow(int64_t capacity);
    template<class Body>
    void forEachRun(int64_t from, int64_t to, Body&& body) const;

    int64_t width_ = 0, window_ = 0, spare_ = 0;
    int64_t positions_ = 0, first_ = 0, capacity_ = 0;
    std::unique_ptr<uint16_t[]> keys_, values_;
};

class ThreadPool;

// The attention of a prompt's `count` tokens, already appended to `cache` at positions
// [start, start + count), to every position each may see: token t sees positions p ≤ start + t, and
// with a window only those with p > start + t − window. Query heads share key/value heads in groups
// of heads / kvHeads, in order. Query head n of token t is at q + t · qRow + n · headDim, its output
// at out + t · outRow + n · headDim. Scores are scale · q·k, capped by softcap · tanh(s / softcap)
// when a cap is given.
// Blocks of queries of one key/value head meet blocks of its cached keys and values in float matrix
// products: every key row read serves all the block's queries, where a query at a time would read
// the whole cache once per query head and token. The softmax runs over the blocks as they come,
// rescaling the sums so far whenever a larger score appears.
struct PromptAttention {
    const float* q = nullptr;
    int64_t qRow = 0;
    float* out = nullptr;
    int64_t outRow = 0;
    int64_t count = 0, start = 0;
    int64_t heads = 0, kvHeads = 0, headDim = 0;
    float scale = 1.0f;
    std::optional<float> softcap;
    int64_t window = 0; // 0: every earlier position
};
void promptAttention(ThreadPool& pool, const KeyValueCache& cache, const PromptAttention& a);

} // namespace vellumo::inference
