#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace vellumo::inference {

// The Gemma 4 text model's dimensions from config.json: the values sit in "text_config" in
// conversions that keep the vision side and at the top level in text-only ones. Every value is read
// explicitly (library defaults belong to other sizes of the family); a missing or impossible value,
// or a feature this runner does not have (per-layer inputs, shared key/value layers, experts), is a
// `ChatModelError` naming it.
struct Gemma4Config {
    // What one kind of attention layer (sliding or global) looks like.
    struct Attention {
        int64_t kvHeads = 0;
        int64_t headDim = 0;
        double ropeTheta = 0;
        // Pairs (i, i + headDim/2) rotated for i below this; the frequency's denominator is always
        // the whole head, so a partial "proportional" rotation leaves the higher pairs unturned.
        int64_t rotatedPairs = 0;
    };

    int64_t hidden = 0;
    int64_t layers = 0;
    int64_t intermediate = 0;
    int64_t heads = 0;
    int64_t vocabulary = 0;
    double normEps = 1e-6;
    int64_t slidingWindow = 0; // a sliding layer's query at t sees keys t − window + 1 … t
    Attention sliding, global;
    // Global layers without a value projection: the value is the key projection's raw output.
    bool globalKeyIsValue = false;
    std::optional<double> attentionSoftcap, finalSoftcap;
    bool tiedEmbeddings = true;
    std::vector<bool> slidingLayers; // per layer
    std::vector<int32_t> endTokens;
    // Tokens never produced in text (generation_config.json's "suppress_tokens": image and audio ends).
    std::vector<int32_t> suppressedTokens;

    const Attention& attention(bool slidingLayer) const { return slidingLayer ? sliding : global; }
    // √hidden as the published checkpoints apply it: rounded to bfloat16 first.
    float embeddingScale() const;

    // `generation` (generation_config.json, may be null) adds its end tokens to config.json's and
    // gives the suppressed tokens.
    static Gemma4Config fromJson(const nlohmann::json& config, const nlohmann::json* generation = nullptr);
};

} // namespace vellumo::inference
