#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

// A 128-bit universally unique identifier (random version 4 when made here).
class Uuid {
public:
    static Uuid random();
    // The 36-character hyphenated form, either case.
    static std::optional<Uuid> parse(std::string_view text);

    // Canonical text: upper-case hexadecimal in groups of 8, 4, 4, 4 and 12.
    std::string text() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    bool operator==(const Uuid&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace vellumo
