#include "inference/chat/ChatModelConfig.h"

#include "inference/chat/ChatModel.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fmt/format.h>
#include <string>

namespace vellumo::inference {

const nlohmann::json& textConfig(const nlohmann::json& config)
{
    if (!config.is_object())
        throw ChatModelError("config.json is not an object");
    return config.contains("text_config") && config["text_config"].is_object() ? config["text_config"] : config;
}

int64_t configPositive(const nlohmann::json& j, const char* key)
{
    if (!j.contains(key) || !j[key].is_number_integer() || j[key].get<int64_t>() <= 0)
        throw ChatModelError(fmt::format("config.json lacks a positive {}", key));
    return j[key].get<int64_t>();
}

void addConfigTokens(const nlohmann::json& value, std::vector<int32_t>& out)
{
    for (const auto& v : value.is_array() ? value : nlohmann::json::array({value}))
        if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= INT32_MAX
            && std::find(out.begin(), out.end(), v.get<int32_t>()) == out.end())
            out.push_back(v.get<int32_t>());
}

std::vector<int32_t> configEndTokens(const nlohmann::json& config, const nlohmann::json* generation, int64_t vocabulary)
{
    const nlohmann::json& t = textConfig(config);
    std::vector<int32_t> tokens;
    if (t.contains("eos_token_id"))
        addConfigTokens(t["eos_token_id"], tokens);
    if (&t != &config && config.contains("eos_token_id"))
        addConfigTokens(config["eos_token_id"], tokens);
    if (generation && generation->is_object() && generation->contains("eos_token_id"))
        addConfigTokens((*generation)["eos_token_id"], tokens);
    for (const int32_t token : tokens)
        if (token >= vocabulary)
            throw ChatModelError(fmt::format("the end token {} is outside the vocabulary", token));
    return tokens;
}

std::vector<bool> fullAttentionLayers(const nlohmann::json& t, int64_t layers, const char* otherType, const char* intervalKey, int64_t interval)
{
    std::vector<bool> full;
    if (t.contains("layer_types")) {
        const auto& types = t["layer_types"];
        if (!types.is_array() || static_cast<int64_t>(types.size()) != layers)
            throw ChatModelError("config.json's layer_types does not list every layer");
        for (const auto& type : types) {
            const std::string name = type.is_string() ? type.get<std::string>() : std::string();
            if (name != "full_attention" && name != otherType)
                throw ChatModelError(fmt::format("config.json names the layer type {}", type.dump()));
            full.push_back(name == "full_attention");
        }
    } else {
        const int64_t every = t.contains(intervalKey) ? configPositive(t, intervalKey) : interval;
        for (int64_t i = 0; i < layers; ++i)
            full.push_back((i + 1) % every == 0);
    }
    return full;
}

} // namespace vellumo::inference
