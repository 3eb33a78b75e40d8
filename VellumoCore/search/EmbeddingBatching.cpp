/*
 * Orders texts by length and cuts that order into batches whose lengths share one bit width, so
 * the longest positive length in a batch is under twice the shortest.
 */
#include "search/EmbeddingBatching.h"

#include <algorithm>
#include <bit>
#include <numeric>

namespace vellumo::EmbeddingBatching {

int bucket(std::int64_t length)
{
    if (length <= 0)
        return 0;
    return std::bit_width(static_cast<std::uint64_t>(length));
}

std::vector<std::vector<std::size_t>> batches(const std::vector<std::int64_t>& lengths, std::int64_t maxBatch)
{
    std::vector<std::vector<std::size_t>> result;
    if (lengths.empty())
        return result;
    std::vector<std::size_t> order(lengths.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lengths[a] < lengths[b]; });

    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(maxBatch, 1));
    std::vector<std::size_t> current;
    int previousBucket = 0;
    for (std::size_t index : order) {
        int here = bucket(lengths[index]);
        // With lengths 9, 3, 2, 2 and a maximum of 2, the order is positions 2, 3, 1, 0: the size
        // cuts after 3, the bit width after 1.
        if (!current.empty() && (current.size() >= limit || here != previousBucket)) {
            result.push_back(std::move(current));
            current.clear();
        }
        current.push_back(index);
        previousBucket = here;
    }
    // Never empty here, since an input without lengths has already returned.
    result.push_back(std::move(current));
    return result;
}

} // namespace vellumo::EmbeddingBatching
