/*
 * Makes random UUID texts and normalises given ones to the same upper-case form, so that ids can
 * be compared as plain strings.
 */
#include "asking/AskUUID.h"

#include "foundation/Identifier.h"

#include <cctype>

namespace vellumo {

std::string AskUUID::make()
{
    Identifier::Bytes bytes = Identifier::randomBytes();
    // The high half becomes 4, the version digit: 0xFF turns into 0x4F.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become binary 10, the variant, so this byte's first digit is 8, 9, A or B.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before these bytes give groups of 8-4-4-4-12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

std::optional<std::string> AskUUID::canonical(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return std::nullopt;
            out += c;
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

} // namespace vellumo
