#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellumo::draftfile {

// Pretty-printed with sorted keys, replaced atomically; throws std::system_error.
void write(const std::filesystem::path& file, const nlohmann::json& document);
// The object in the file; none when it is missing, unreadable or not a JSON object.
std::optional<nlohmann::json> readObject(const std::filesystem::path& file);

// Field readers that give none for a missing key or a value of the wrong kind.
std::optional<std::string> text(const nlohmann::json& object, const char* key);
// A missing key or null is present-and-absent (the outer optional is set); a value of
// another kind fails (the outer optional is empty).
std::optional<std::optional<std::string>> optionalText(const nlohmann::json& object, const char* key);
std::optional<std::vector<std::string>> texts(const nlohmann::json& object, const char* key);

} // namespace vellumo::draftfile
