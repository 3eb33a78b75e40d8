/*
 * Builds a recipientless mail link by percent-encoding subject and body byte by byte, and gives
 * none when the result is too long.
 */
#include "drafts/MailLink.h"

namespace vellumo {

namespace {

std::string encoded(const std::string& value)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    // Unsigned, so that bytes from 0x80 up give valid indexes when shifted.
    for (const unsigned char c : value) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                                c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // High half first: a space, 0x20, becomes "%20", and "é" in UTF-8, C3 A9, becomes
            // "%C3%A9".
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

} // namespace

std::optional<std::string> mailtoURL(const std::string& subject, const std::string& body)
{
    std::string url = "mailto:?subject=" + encoded(subject) + "&body=" + encoded(body);
    // The limit applies to the encoded length, where one byte may take three characters; exactly
    // 2000 still passes.
    if (url.size() > longestMailLink) return std::nullopt;
    return url;
}

} // namespace vellumo
