#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <vector>

namespace vellumo::inference {

// Readers of the config.json values the chat models share. A missing or impossible value is a
// `ChatModelError` naming the key.

// The text model's values: "text_config" in conversions that keep the vision tower, else the top level.
const nlohmann::json& textConfig(const nlohmann::json& config);
int64_t configPositive(const nlohmann::json& j, const char* key);
// The end tokens named in the text model's values, at the top level and in generation_config.json
// (may be null), in that order and each once; one outside the vocabulary is refused.
std::vector<int32_t> configEndTokens(const nlohmann::json& config, const nlohmann::json* generation, int64_t vocabulary);
// Adds the ids of a token id or list of ids not yet in `out` (others are skipped).
void addConfigTokens(const nlohmann::json& value, std::vector<int32_t>& out);
// Per layer, true for "full_attention": from "layer_types" (every layer must be "full_attention" or
// `otherType`), else every `intervalKey`-th layer (default `interval`).
std::vector<bool> fullAttentionLayers(const nlohmann::json& t, int64_t layers, const char* otherType, const char* intervalKey, int64_t interval);

} // namespace vellumo::inference
