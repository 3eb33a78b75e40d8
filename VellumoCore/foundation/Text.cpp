#include "foundation/Text.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vellumo {

std::string trimmedWhitespace(std::string_view text)
{
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());

    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

bool isValidUTF8(std::string_view text)
{
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string repairedUTF8(std::string_view text)
{
    if (isValidUTF8(text)) return std::string(text);
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string repaired;
    repaired.reserve(text.size() + 8);
    // ICU's indexes are 32-bit: longer text goes through in pieces cut at a character start.
    constexpr std::size_t piece = std::size_t{1} << 30;
    std::size_t offset = 0;
    while (offset < text.size()) {
        std::size_t end = std::min(text.size(), offset + piece);
        // Not inside a character: back up over continuation bytes (at most three matter).
        for (int back = 0; end < text.size() && back < 3 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80; ++back) --end;
        const auto* s = reinterpret_cast<const uint8_t*>(text.data() + offset);
        const auto length = static_cast<int32_t>(end - offset);
        int32_t i = 0;
        while (i < length) {
            const int32_t start = i;
            UChar32 c;
            U8_NEXT(s, i, length, c);
            if (c < 0)
                repaired += replacement;
            else
                repaired.append(reinterpret_cast<const char*>(s + start), static_cast<std::size_t>(i - start));
        }
        offset = end;
    }
    return repaired;
}

} // namespace vellumo
