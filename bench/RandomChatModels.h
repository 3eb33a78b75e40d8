#pragma once

// Chat model folders of the released models' dimensions on random weights, for the benchmarks.

#include "ChatModelBench.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace vellumo::bench {

using inference::SafetensorsDType;

// Qwen3.5-4B in the 4-bit g64 format (about 2.4 GB with all 32 layers): "model.safetensors" and
// "config.json" in `folder`. `layers` a multiple of 4.
inline void writeQwen35Model(const std::string& folder, int layers)
{
    const int64_t hidden = 2560, inter = 9216, vocab = 248320, convDim = 8192, valueDim = 4096;
    std::vector<PlannedTensor> plan;
    const std::string p = "language_model.model.";
    planLinear(plan, p + "embed_tokens", vocab, hidden);
    planVector(plan, p + "norm.weight", {hidden});
    for (int l = 0; l < layers; ++l) {
        const std::string lp = p + "layers." + std::to_string(l) + ".";
        planVector(plan, lp + "input_layernorm.weight", {hidden});
        planVector(plan, lp + "post_attention_layernorm.weight", {hidden});
        planLinear(plan, lp + "mlp.gate_proj", inter, hidden);
        planLinear(plan, lp + "mlp.up_proj", inter, hidden);
        planLinear(plan, lp + "mlp.down_proj", hidden, inter);
        if ((l + 1) % 4 == 0) {
            planLinear(plan, lp + "self_attn.q_proj", 8192, hidden);
            planLinear(plan, lp + "self_attn.k_proj", 1024, hidden);
            planLinear(plan, lp + "self_attn.v_proj", 1024, hidden);
            planLinear(plan, lp + "self_attn.o_proj", hidden, 4096);
            planVector(plan, lp + "self_attn.q_norm.weight", {256});
            planVector(plan, lp + "self_attn.k_norm.weight", {256});
        } else {
            const std::string a = lp + "linear_attn.";
            planLinear(plan, a + "in_proj_qkv", convDim, hidden);
            planLinear(plan, a + "in_proj_z", valueDim, hidden);
            planLinear(plan, a + "in_proj_b", 32, hidden);
            planLinear(plan, a + "in_proj_a", 32, hidden);
            planLinear(plan, a + "out_proj", hidden, valueDim);
            plan.push_back({a + "conv1d.weight", SafetensorsDType::BF16, {convDim, 4, 1}, PlannedTensor::Fill::small});
            plan.push_back({a + "A_log", SafetensorsDType::F32, {32}, PlannedTensor::Fill::small});
            plan.push_back({a + "dt_bias", SafetensorsDType::BF16, {32}, PlannedTensor::Fill::small});
            planVector(plan, a + "norm.weight", {128});
        }
    }
    writeSafetensors(folder + "/model.safetensors", plan);
    nlohmann::json text_config = {{"hidden_size", hidden}, {"num_hidden_layers", layers}, {"intermediate_size", inter},
        {"num_attention_heads", 16}, {"num_key_value_heads", 4}, {"head_dim", 256}, {"attn_output_gate", true},
        {"linear_num_key_heads", 16}, {"linear_key_head_dim", 128}, {"linear_num_value_heads", 32},
        {"linear_value_head_dim", 128}, {"linear_conv_kernel_dim", 4}, {"rms_norm_eps", 1e-6}, {"vocab_size", vocab},
        {"full_attention_interval", 4}, {"eos_token_id", 248044},
        {"rope_parameters", {{"rope_theta", 1e7}, {"partial_rotary_factor", 0.25}}}, {"tie_word_embeddings", true}};
    const nlohmann::json quant = {{"group_size", 64}, {"bits", 4}, {"mode", "affine"}};
    std::ofstream(folder + "/config.json") << nlohmann::json{{"model_type", "qwen3_5"}, {"text_config", text_config},
        {"tie_word_embeddings", true}, {"quantization", quant}}.dump();
}

} // namespace vellumo::bench
