#pragma once

#include "foundation/Iso8601.h"
#include "summaries/ActionItem.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// Readers and writers shared by the JSON forms of the records Ask keeps on disk.
// Every reader throws RecordDecodingError (QueryRecords.h) naming the key.
namespace RecordJson {

[[noreturn]] void fail(const std::string& message);
// The member; fails when the value is no object or the key is missing.
const nlohmann::json& required(const nlohmann::json& object, const char* key);
// Absent when missing or null.
const nlohmann::json* optionalMember(const nlohmann::json& object, const char* key);
std::string textValue(const nlohmann::json& value, const char* key);
// A JSON integer, or a number with no fraction.
std::int64_t integerValue(const nlohmann::json& value, const char* key);
std::optional<std::string> optionalText(const nlohmann::json& object, const char* key);
std::string requiredText(const nlohmann::json& object, const char* key);
bool requiredBool(const nlohmann::json& object, const char* key);
std::vector<std::string> requiredTexts(const nlohmann::json& object, const char* key);
// Seconds since 2001-01-01 00:00:00 UTC, with fraction.
nlohmann::json dateJson(SystemTime date);
SystemTime requiredDate(const nlohmann::json& object, const char* key);
void putOptional(nlohmann::json& object, const char* key, const std::optional<std::string>& value);
nlohmann::json actionJson(const ActionItem& item);
ActionItem actionFromJson(const nlohmann::json& object);

} // namespace RecordJson

} // namespace vellumo
