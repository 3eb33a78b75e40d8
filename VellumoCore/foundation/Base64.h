#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// Standard Base64 with padding (RFC 4648). Decoding is strict: no white space,
// no missing padding, no characters outside the alphabet.
std::string base64Encode(const std::vector<std::uint8_t>& bytes);
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

} // namespace vellumo
