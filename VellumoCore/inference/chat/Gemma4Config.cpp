#include "inference/chat/Gemma4Config.h"

#include "inference/chat/ChatModel.h"
#include "inference/chat/ChatModelConfig.h"
#include "inference/formats/Safetensors.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <string>

namespace vellumo::inference {

namespace {

std::optional<double> gemmaOptionalNumber(const nlohmann::json& j, const char* key)
{
    if (!j.contains(key) || j[key].is_null())
        return std::nullopt;
    if (!j[key].is_number() || j[key].get<double>() <= 0)
        throw ChatModelError(fmt::format("config.json's {} is not a positive number", key));
    return j[key].get<double>();
}

// Features of other family members that change the network; silently running without them would
// give plausible but wrong text.
void refuseUnsupported(const nlohmann::json& t)
{
    const auto nonzero = [&](const char* key) {
        return t.contains(key) && !t[key].is_null() && !(t[key].is_number() && t[key].get<double>() == 0)
            && !(t[key].is_boolean() && !t[key].get<bool>());
    };
    for (const char* key : {"hidden_size_per_layer_input", "num_kv_shared_layers", "enable_moe_block", "use_double_wide_mlp"})
        if (nonzero(key))
            throw ChatModelError(fmt::format("config.json asks for {}, which this runner does not support", key));
    if (t.contains("hidden_activation") && t["hidden_activation"] != "gelu_pytorch_tanh")
        throw ChatModelError(fmt::format("config.json names the activation {}", t["hidden_activation"].dump()));
}

Gemma4Config::Attention rope(const nlohmann::json& t, const char* type, int64_t headDim, int64_t kvHeads)
{
    if (!t.contains("rope_parameters") || !t["rope_parameters"].is_object() || !t["rope_parameters"].contains(type)
        || !t["rope_parameters"][type].is_object())
        throw ChatModelError(fmt::format("config.json's rope_parameters has no {}", type));
    const nlohmann::json& r = t["rope_parameters"][type];
    Gemma4Config::Attention a;
    a.headDim = headDim;
    a.kvHeads = kvHeads;
    const auto theta = gemmaOptionalNumber(r, "rope_theta");
    if (!theta)
        throw ChatModelError(fmt::format("config.json's {} rotary settings have no rope_theta", type));
    a.ropeTheta = *theta;
    const std::string kind = r.value("rope_type", std::string("default"));
    const double factor = gemmaOptionalNumber(r, "partial_rotary_factor").value_or(1.0);
    if (factor > 1.0)
        throw ChatModelError(fmt::format("config.json's {} rotary factor {} is above 1", type, factor));
    if (kind == "proportional")
        a.rotatedPairs = static_cast<int64_t>(std::floor(factor * static_cast<double>(headDim) / 2.0));
    else if (kind == "default" && factor == 1.0)
        a.rotatedPairs = headDim / 2;
    else
        throw ChatModelError(fmt::format("config.json's {} rotary type {} (factor {}) is not supported", type, kind, factor));
    if (headDim % 2 != 0)
        throw ChatModelError(fmt::format("config.json's {} head width {} is odd", type, headDim));
    return a;
}

} // namespace

float Gemma4Config::embeddingScale() const
{
    return bf16ToFloat(floatToBf16(std::sqrt(static_cast<float>(hidden))));
}

Gemma4Config Gemma4Config::fromJson(const nlohmann::json& config, const nlohmann::json* generation)
{
    const nlohmann::json& t = textConfig(config);
    refuseUnsupported(t);
    Gemma4Config c;
    c.hidden = configPositive(t, "hidden_size");
    c.layers = configPositive(t, "num_hidden_layers");
    c.intermediate = configPositive(t, "intermediate_size");
    c.heads = configPositive(t, "num_attention_heads");
    c.vocabulary = configPositive(t, "vocab_size");
    c.normEps = gemmaOptionalNumber(t, "rms_norm_eps").value_or(1e-6);
    c.slidingWindow = configPositive(t, "sliding_window");
    c.sliding = rope(t, "sliding_attention", configPositive(t, "head_dim"), configPositive(t, "num_key_value_heads"));
    c.global = rope(t, "full_attention", configPositive(t, "global_head_dim"), configPositive(t, "num_global_key_value_heads"));
    c.globalKeyIsValue = t.value("attention_k_eq_v", false);
    c.attentionSoftcap = gemmaOptionalNumber(t, "attn_logit_softcapping");
    c.finalSoftcap = gemmaOptionalNumber(t, "final_logit_softcapping");
    c.tiedEmbeddings = t.value("tie_word_embeddings", config.value("tie_word_embeddings", true));
    if (c.heads % c.sliding.kvHeads != 0 || c.heads % c.global.kvHeads != 0)
        throw ChatModelError("config.json's head counts do not group evenly");

    for (const bool full : fullAttentionLayers(t, c.layers, "sliding_attention", "sliding_window_pattern", 6))
        c.slidingLayers.push_back(!full);

    c.endTokens = configEndTokens(config, generation, c.vocabulary);
    if (generation && generation->is_object() && generation->contains("suppress_tokens"))
        addConfigTokens((*generation)["suppress_tokens"], c.suppressedTokens);
    for (const int32_t token : c.suppressedTokens)
        if (token >= c.vocabulary)
            throw ChatModelError(fmt::format("generation_config.json's suppressed token {} is outside the vocabulary", token));
    return c;
}

} // namespace vellumo::inference
