#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <vector>

namespace vellumo::inference {

// The text model's dimensions from config.json: the values sit in "text_config" in conversions that
// keep the vision tower and at the top level in text-only ones; rope values either in
// "rope_parameters" or flat. A missing or impossible value is a `ChatModelError`.
struct Qwen35Config {
    int64_t hidden = 0;
    int64_t layers = 0;
    int64_t intermediate = 0;
    int64_t heads = 0;
    int64_t kvHeads = 0;
    int64_t headDim = 0;
    bool attentionOutputGate = true;
    int64_t linearKeyHeads = 0;
    int64_t linearKeyDim = 0;
    int64_t linearValueHeads = 0;
    int64_t linearValueDim = 0;
    int64_t convKernel = 0;
    int64_t vocabulary = 0;
    double normEps = 1e-6;
    double ropeTheta = 1e7;
    int64_t rotaryDims = 0;
    bool tiedEmbeddings = true;
    std::vector<bool> fullAttention; // per layer: true for attention, false for Gated DeltaNet
    std::vector<int32_t> endTokens;

    int64_t convChannels() const { return 2 * linearKeyHeads * linearKeyDim + linearValueHeads * linearValueDim; }

    // `generation` (generation_config.json, may be null) adds its end tokens to config.json's.
    static Qwen35Config fromJson(const nlohmann::json& config, const nlohmann::json* generation = nullptr);
};

} // namespace vellumo::inference
