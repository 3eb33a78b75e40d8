#pragma once

#include <cstdint>
#include <vector>

namespace vellumo {

// Groups texts of like length so that one padded matrix per call wastes little.
namespace EmbeddingBatching {

// Batches of positions into `lengths`: the positions ordered by length (equal
// lengths by position), cut wherever the bit width of the length changes
// (0 for a length of 0 or less) or a batch holds max(maxBatch, 1) positions.
// Every position is in exactly one batch; no lengths give no batch.
std::vector<std::vector<std::size_t>> batches(const std::vector<std::int64_t>& lengths, std::int64_t maxBatch);

// The number of binary digits of a length; 0 for a length of 0 or less.
int bucket(std::int64_t length);

} // namespace EmbeddingBatching

} // namespace vellumo
