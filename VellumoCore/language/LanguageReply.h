#pragma once

#include "speakers/SpeakerNames.h" // isGenericSpeakerLabel, which task parsers use too

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// Readers that every task parser combines to read a model's JSON reply. A reply is not
// trusted to be well formed; each reader throws SummaryReplyError.

// The object from the first "{" to the last "}"; text around it is ignored. Any failure
// is noJSONObject.
nlohmann::json replyJSONObject(std::string_view reply);
// The trimmed, non-empty text under the key; else missingString(key).
std::string replyString(const std::string& key, const nlohmann::json& object);
// Every element trimmed (empty texts stay); nonStringElement(key) at the first non-text.
std::vector<std::string> trimmedReplyStrings(const nlohmann::json& array, const std::string& key);

} // namespace vellumo
