#include "content/SpeakerPlaceholder.h"

#include <unicode/utf8.h>

#include <charconv>
#include <cstdint>
#include <optional>

namespace vellumo::ui {

namespace {

// An optional plus sign and one or more decimal digits within 64 bits.
std::optional<std::int64_t> decimalInteger(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The last piece of the label between hyphens, ignoring empty pieces.
std::optional<std::string_view> lastPiece(std::string_view label)
{
    while (!label.empty() && label.back() == '-')
        label.remove_suffix(1);
    if (label.empty())
        return std::nullopt;
    const std::size_t hyphen = label.rfind('-');
    return hyphen == std::string_view::npos ? label : label.substr(hyphen + 1);
}

} // namespace

int SpeakerPlaceholder::colorIndex(std::string_view label)
{
    if (const auto piece = lastPiece(label))
        if (const auto number = decimalInteger(*piece)) {
            // (n - 1) mod 4 into 0...3 without overflowing at the lowest value.
            const std::int64_t index = ((*number % 4) + 3) % 4;
            return static_cast<int>(index);
        }
    std::uint32_t hash = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(label.data());
    const auto length = static_cast<std::int32_t>(label.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 scalar;
        U8_NEXT(bytes, i, length, scalar);
        if (scalar < 0)
            scalar = 0xFFFD; // an ill-formed byte reads as the replacement character
        hash = (hash * 31 + static_cast<std::uint32_t>(scalar)) % 65536;
    }
    return static_cast<int>(hash % 4);
}

SpeakerPlaceholder::Metrics SpeakerPlaceholder::metrics(bool isCompact)
{
    return isCompact ? Metrics{14, 5, 44, 7} : Metrics{18, 6, 60, 9};
}

} // namespace vellumo::ui
