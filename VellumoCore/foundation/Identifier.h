#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vellumo {

// Text identifiers of meetings ("mtg"), groups ("grp") and people ("spkr"): the prefix,
// "_" and 32 lowercase hexadecimal digits of 16 random bytes.
struct Identifier {
    static constexpr std::string_view meeting = "mtg";
    static constexpr std::string_view group = "grp";
    static constexpr std::string_view speaker = "spkr";

    using Bytes = std::array<std::uint8_t, 16>;

    // 16 bytes from the system's secure random source. Never fails.
    static std::string make(std::string_view prefix);
    // The identifier made from given bytes, each as two lowercase digits in order.
    static std::string format(std::string_view prefix, const Bytes& bytes);
    // The secure random bytes behind `make`.
    static Bytes randomBytes();
};

} // namespace vellumo
