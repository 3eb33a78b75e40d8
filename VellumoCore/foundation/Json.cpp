/*
 * Wraps the JSON library so that bad text gives nullopt and bad UTF-8 does not stop a write. The
 * number helpers convert only where the value survives: exactInteger refuses what long long cannot
 * hold exactly, and floatJson goes through decimal text.
 */
#include "foundation/Json.h"
#include "foundation/JsonNesting.h"

#include <charconv>
#include <cmath>

namespace vellumo {

namespace {

// Deeper nesting than any file of ours is refused before parsing.
constexpr int maximumDepth = 64;

} // namespace

std::optional<Json> parseJson(std::string_view text) { return parseJson(text, nullptr); }

std::optional<Json> parseJson(std::string_view text, const Json::parser_callback_t& callback)
{
    if (!jsonNestingWithin(text, maximumDepth)) return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
    // With exceptions off, a syntax error comes back as a discarded value.
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::string prettyJson(const Json& value)
{
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string compactJson(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<long long> exactInteger(const Json& value)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            auto u = value.get<unsigned long long>();
            // A larger value would turn negative in the cast.
            if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) return std::nullopt;
            return static_cast<long long>(u);
        }
        return value.get<long long>();
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
        // Kept just inside the long long range (about 9.22e18), because casting a double beyond it
        // is undefined.
        if (d < -9.2e18 || d > 9.2e18) return std::nullopt;
        return static_cast<long long>(d);
    }
    return std::nullopt;
}

Json floatJson(float value)
{
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc{})
        return static_cast<double>(value);
    // Reading the float's shortest text as a double gives the double that prints with those same
    // few digits.
    double shortest = 0;
    std::from_chars(buffer, end, shortest);
    return shortest;
}

} // namespace vellumo
