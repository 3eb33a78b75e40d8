#pragma once

// JSON for the archive's files. Include only from .cpp files: the library header is large.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vellumo {

using Json = nlohmann::json;

// Parses without throwing; nullopt for text that is not JSON or that nests deeper
// than any of our files do (64 levels).
std::optional<Json> parseJson(std::string_view text);
// The same, with the library's parser callback: it sees each value as it is read and can
// keep it out of the result (return false), so a long array can be consumed element by
// element without the whole document ever being held.
std::optional<Json> parseJson(std::string_view text, const Json::parser_callback_t& callback);

// Pretty-printed, keys sorted (the object type keeps them sorted), UTF-8 kept as is;
// invalid UTF-8 in strings is replaced rather than failing the write.
std::string prettyJson(const Json& value);

// One line, keys sorted.
std::string compactJson(const Json& value);

// A 32-bit float written with the fewest digits that read back as the same float
// (0.9, not 0.899999976158142).
Json floatJson(float value);

// An integer from a JSON number only when its value is exactly integral.
std::optional<long long> exactInteger(const Json& value);

} // namespace vellumo
