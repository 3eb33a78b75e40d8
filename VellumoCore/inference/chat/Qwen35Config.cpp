#include "inference/chat/Qwen35Config.h"

#include "inference/chat/ChatModel.h"
#include "inference/chat/ChatModelConfig.h"

#include <nlohmann/json.hpp>

#include <fmt/format.h>

namespace vellumo::inference {

namespace {

double qwenNumber(const nlohmann::json& j, const char* key, double fallback)
{
    if (!j.contains(key))
        return fallback;
    if (!j[key].is_number())
        throw ChatModelError(fmt::format("config.json's {} is not a number", key));
    return j[key].get<double>();
}

} // namespace

Qwen35Config Qwen35Config::fromJson(const nlohmann::json& config, const nlohmann::json* generation)
{
    const nlohmann::json& t = textConfig(config);
    Qwen35Config c;
    c.hidden = configPositive(t, "hidden_size");
    c.layers = configPositive(t, "num_hidden_layers");
    c.intermediate = configPositive(t, "intermediate_size");
    c.heads = configPositive(t, "num_attention_heads");
    c.kvHeads = configPositive(t, "num_key_value_heads");
    c.headDim = t.contains("head_dim") ? configPositive(t, "head_dim") : c.hidden / c.heads;
    c.attentionOutputGate = t.value("attn_output_gate", true);
    c.linearKeyHeads = configPositive(t, "linear_num_key_heads");
    c.linearKeyDim = configPositive(t, "linear_key_head_dim");
    c.linearValueHeads = configPositive(t, "linear_num_value_heads");
    c.linearValueDim = configPositive(t, "linear_value_head_dim");
    c.convKernel = configPositive(t, "linear_conv_kernel_dim");
    c.vocabulary = configPositive(t, "vocab_size");
    c.normEps = qwenNumber(t, "rms_norm_eps", 1e-6);

    const nlohmann::json& rope = t.contains("rope_parameters") && t["rope_parameters"].is_object() ? t["rope_parameters"] : t;
    c.ropeTheta = qwenNumber(rope, "rope_theta", 1e7);
    const double partial = qwenNumber(rope, "partial_rotary_factor", qwenNumber(t, "partial_rotary_factor", 1.0));
    c.rotaryDims = static_cast<int64_t>(static_cast<double>(c.headDim) * partial);
    if (c.rotaryDims <= 0 || c.rotaryDims > c.headDim || c.rotaryDims % 2 != 0)
        throw ChatModelError(fmt::format("config.json gives {} rotary dimensions for heads of {}", c.rotaryDims, c.headDim));

    // A text-only conversion states the tie at the top level; one with the vision tower in both places.
    c.tiedEmbeddings = t.value("tie_word_embeddings", config.value("tie_word_embeddings", true));

    c.fullAttention = fullAttentionLayers(t, c.layers, "linear_attention", "full_attention_interval", 4);

    if (c.heads % c.kvHeads != 0 || c.linearValueHeads % c.linearKeyHeads != 0)
        throw ChatModelError("config.json's head counts do not group evenly");
    c.endTokens = configEndTokens(config, generation, c.vocabulary);
    return c;
}

} // namespace vellumo::inference
