#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// Voice and chunk vectors on disk and in the index: consecutive 32-bit floats, little-endian.
struct VectorCoding {
    // Nothing when the byte count is not a multiple of 4.
    static std::optional<std::vector<float>> decode(const std::vector<std::uint8_t>& bytes);
    static std::vector<std::uint8_t> encode(const std::vector<float>& floats);
    // The byte form in standard padded Base64, as "speakers.json" holds voiceprints.
    static std::string encodeBase64(const std::vector<float>& floats);
    // Nothing for text that is not strict Base64 or whose bytes are no whole floats.
    static std::optional<std::vector<float>> decodeBase64(std::string_view text);
};

} // namespace vellumo
