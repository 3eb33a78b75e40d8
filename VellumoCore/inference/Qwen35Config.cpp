/*
 * Turns a parsed config.json into a checked Qwen35Config and throws ChatModelError for sizes that
 * are missing or do not fit together. Settings come from a nested text_config object if there is
 * one, else from the top level; the embedding tie and the end tokens consult the top level as
 * well. Order matters: the head size may be derived from values read before it, and end tokens are
 * checked against a vocabulary size that must already be set.
 */
#include "inference/Qwen35Config.h"

#include "inference/ChatModel.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace vellumo::inference {

namespace {

// Zero, negatives and numbers written as floats, such as 4096.0, are refused just like a missing
// key.
int64_t qwenPositive(const nlohmann::json& j, const char* key)
{
    if (!j.contains(key) || !j[key].is_number_integer() || j[key].get<int64_t>() <= 0)
        throw ChatModelError(fmt::format("config.json lacks a positive {}", key));
    return j[key].get<int64_t>();
}

double qwenNumber(const nlohmann::json& j, const char* key, double fallback)
{
    if (!j.contains(key))
        return fallback;
    if (!j[key].is_number())
        throw ChatModelError(fmt::format("config.json's {} is not a number", key));
    return j[key].get<double>();
}

// Takes a single id or an array of ids. Entries that are not non-negative integers, such as null,
// are skipped without an error.
void qwenAddTokens(const nlohmann::json& value, std::vector<int32_t>& out)
{
    const auto add = [&](const nlohmann::json& v) {
        if (v.is_number_integer() && v.get<int64_t>() >= 0)
            out.push_back(static_cast<int32_t>(v.get<int64_t>()));
    };
    if (value.is_array())
        for (const auto& v : value)
            add(v);
    else
        add(value);
}

} // namespace

Qwen35Config Qwen35Config::fromJson(const nlohmann::json& config)
{
    if (!config.is_object())
        throw ChatModelError("config.json is not an object");
    // This binds to an object inside config and does not copy it, so the later address comparison
    // can tell whether a nested object was used.
    const nlohmann::json& t = config.contains("text_config") && config["text_config"].is_object() ? config["text_config"] : config;
    Qwen35Config c;
    c.hidden = qwenPositive(t, "hidden_size");
    c.layers = qwenPositive(t, "num_hidden_layers");
    c.intermediate = qwenPositive(t, "intermediate_size");
    c.heads = qwenPositive(t, "num_attention_heads");
    c.kvHeads = qwenPositive(t, "num_key_value_heads");
    c.headDim = t.contains("head_dim") ? qwenPositive(t, "head_dim") : c.hidden / c.heads;
    c.attentionOutputGate = t.value("attn_output_gate", true);
    c.linearKeyHeads = qwenPositive(t, "linear_num_key_heads");
    c.linearKeyDim = qwenPositive(t, "linear_key_head_dim");
    c.linearValueHeads = qwenPositive(t, "linear_num_value_heads");
    c.linearValueDim = qwenPositive(t, "linear_value_head_dim");
    c.convKernel = qwenPositive(t, "linear_conv_kernel_dim");
    c.vocabulary = qwenPositive(t, "vocab_size");
    c.normEps = qwenNumber(t, "rms_norm_eps", 1e-6);

    const nlohmann::json& rope = t.contains("rope_parameters") && t["rope_parameters"].is_object() ? t["rope_parameters"] : t;
    c.ropeTheta = qwenNumber(rope, "rope_theta", 1e7);
    const double partial = qwenNumber(rope, "partial_rotary_factor", qwenNumber(t, "partial_rotary_factor", 1.0));
    // The product is cut to an integer: heads of 256 with a factor of 0.25 give 64. It must be
    // even because rotary embeddings turn dimensions in pairs.
    c.rotaryDims = static_cast<int64_t>(static_cast<double>(c.headDim) * partial);
    if (c.rotaryDims <= 0 || c.rotaryDims > c.headDim || c.rotaryDims % 2 != 0)
        throw ChatModelError(fmt::format("config.json gives {} rotary dimensions for heads of {}", c.rotaryDims, c.headDim));

    // A text-only conversion states the tie at the top level; one with the vision tower in both places.
    c.tiedEmbeddings = t.value("tie_word_embeddings", config.value("tie_word_embeddings", true));

    if (t.contains("layer_types")) {
        const auto& types = t["layer_types"];
        if (!types.is_array() || static_cast<int64_t>(types.size()) != c.layers)
            throw ChatModelError("config.json's layer_types does not list every layer");
        for (const auto& type : types) {
            const std::string name = type.is_string() ? type.get<std::string>() : std::string();
            if (name != "full_attention" && name != "linear_attention")
                throw ChatModelError(fmt::format("config.json names the layer type {}", type.dump()));
            c.fullAttention.push_back(name == "full_attention");
        }
    } else {
        // With an interval of 4, layers 0 to 2 are linear and layer 3 is full attention, then the
        // pattern repeats.
        const int64_t interval = t.contains("full_attention_interval") ? qwenPositive(t, "full_attention_interval") : 4;
        for (int64_t i = 0; i < c.layers; ++i)
            c.fullAttention.push_back((i + 1) % interval == 0);
    }

    if (c.heads % c.kvHeads != 0 || c.linearValueHeads % c.linearKeyHeads != 0)
        throw ChatModelError("config.json's head counts do not group evenly");
    if (t.contains("eos_token_id"))
        qwenAddTokens(t["eos_token_id"], c.endTokens);
    // Without a nested object both lookups would read the same entry and add its tokens twice.
    if (&t != &config && config.contains("eos_token_id"))
        qwenAddTokens(config["eos_token_id"], c.endTokens);
    for (const int32_t token : c.endTokens)
        if (token >= c.vocabulary)
            throw ChatModelError(fmt::format("config.json's end token {} is outside the vocabulary", token));
    return c;
}

} // namespace vellumo::inference
