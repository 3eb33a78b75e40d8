#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vellumo::inference {

namespace unicode_data {
struct ClassRange {
    char32_t first;
    char32_t last;
    uint8_t value;
};
struct Decomposition {
    char32_t composite;
    char32_t first;
    char32_t second; // 0 for a single-character mapping
};
struct Composition {
    char32_t first;
    char32_t second;
    char32_t composite;
};
extern const ClassRange classRanges[];
extern const std::size_t classRangeCount;
extern const ClassRange combiningRanges[];
extern const std::size_t combiningRangeCount;
extern const Decomposition decompositions[];
extern const std::size_t decompositionCount;
extern const Composition compositions[];
extern const std::size_t compositionCount;
} // namespace unicode_data

// Text that is not well-formed UTF-8 (bad sequences, overlong forms, surrogates, values past U+10FFFF).
class InvalidUtf8Error : public std::runtime_error {
public:
    InvalidUtf8Error(std::size_t offset);
    std::size_t offset; // byte offset of the first bad sequence
};

namespace unicode {
inline constexpr uint8_t letter = 1;
inline constexpr uint8_t number = 2;
inline constexpr uint8_t mark = 4;
inline constexpr uint8_t space = 8;

// Bits of `letter`, `number`, `mark`, `space` (general categories L, N, M and White_Space).
uint8_t characterClass(char32_t c);
uint8_t combiningClass(char32_t c);

// Strict decode; throws InvalidUtf8Error.
std::u32string decodeUtf8(std::string_view text);
// Decode that replaces each bad sequence by U+FFFD.
std::string repairUtf8(std::string_view bytes);
void appendUtf8(std::string& out, char32_t c);
std::string encodeUtf8(std::u32string_view text);
// Canonical composition (Unicode normalisation form C).
std::u32string nfc(std::u32string text);
} // namespace unicode

} // namespace vellumo::inference
