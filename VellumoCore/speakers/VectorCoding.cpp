/*
 * Turns float vectors into little-endian bytes or Base64 text and back; the Base64 pair only wraps
 * the byte pair, so both forms share one layout.
 */
#include "speakers/VectorCoding.h"

#include "foundation/Base64.h"

#include <bit>
#include <cstring>

namespace vellumo {

std::optional<std::vector<float>> VectorCoding::decode(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() % 4 != 0)
        return std::nullopt;
    // Empty input passes the check above and yields an empty vector, not nothing.
    std::vector<float> floats(bytes.size() / 4);
    for (std::size_t i = 0; i < floats.size(); ++i) {
        const std::uint8_t* b = bytes.data() + 4 * i;
        // Shifts make the result independent of the host's byte order: bytes 00 00 80 3F give
        // 0x3F800000, which is 1.0f.
        std::uint32_t bits = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
        floats[i] = std::bit_cast<float>(bits);
    }
    return floats;
}

std::vector<std::uint8_t> VectorCoding::encode(const std::vector<float>& floats)
{
    std::vector<std::uint8_t> bytes(floats.size() * 4);
    for (std::size_t i = 0; i < floats.size(); ++i) {
        std::uint32_t bits = std::bit_cast<std::uint32_t>(floats[i]);
        for (int k = 0; k < 4; ++k)
            bytes[4 * i + k] = static_cast<std::uint8_t>(bits >> (8 * k));
    }
    return bytes;
}

std::string VectorCoding::encodeBase64(const std::vector<float>& floats)
{
    return base64Encode(encode(floats));
}

std::optional<std::vector<float>> VectorCoding::decodeBase64(std::string_view text)
{
    auto bytes = base64Decode(text);
    if (!bytes)
        return std::nullopt;
    return decode(*bytes);
}

} // namespace vellumo
