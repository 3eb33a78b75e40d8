#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vellumo {

// Voice and chunk vectors on disk and in the index: consecutive 32-bit floats, little-endian.
struct VectorCoding {
    // Nothing when the byte count is not a multiple of 4.
    static std::optional<std::vector<float>> decode(const std::vector<std::uint8_t>& bytes);
    static std::vector<std::uint8_t> encode(const std::vector<float>& floats);
};

} // namespace vellumo
