#pragma once

// The local embedding model's folder on random weights of the published model's dimensions (24
// layers, width 768, 262,144 tokens, 4-bit groups of 64, dense maps 768 -> 3072 -> 768), for the
// benchmarks: "model.safetensors" and "config.json".

#include "inference/formats/AffineQuant.h"
#include "inference/formats/Safetensors.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace vellumo::bench::embedding_gemma {

using namespace vellumo::inference;
namespace fs = std::filesystem;

constexpr int64_t hidden = 768, layers = 24, heads = 3, headDim = 256, intermediate = 1152, vocabulary = 262144;

inline std::vector<uint8_t> bytesOf(const std::vector<float>& values)
{
    std::vector<uint8_t> bytes(values.size() * 4);
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

inline void addLinear(std::vector<SafeTensorRecord>& records, const std::string& name, int64_t out, int64_t in, std::mt19937& rng)
{
    std::normal_distribution<float> normal(0.0f, 1.0f / std::sqrt(static_cast<float>(in)));
    const QuantParams params{4, 64};
    std::vector<uint8_t> packed(static_cast<size_t>(out * in / 2));
    std::vector<float> scales(static_cast<size_t>(out * in / 64)), biases(scales.size()), row(static_cast<size_t>(in));
    // A few distinct rows repeated keep the set-up quick; the products read every byte anyway.
    for (int64_t r = 0; r < out; ++r) {
        if (r < 64)
            for (float& value : row) value = normal(rng);
        affineQuantizeRow(row.data(), in, params, packed.data() + r * in / 2, scales.data() + r * in / 64,
                          biases.data() + r * in / 64);
    }
    records.push_back({name + ".weight", SafetensorsDType::U32, {out, in / 8}, std::move(packed)});
    records.push_back({name + ".scales", SafetensorsDType::F32, {out, in / 64}, bytesOf(scales)});
    records.push_back({name + ".biases", SafetensorsDType::F32, {out, in / 64}, bytesOf(biases)});
}

inline void addNorm(std::vector<SafeTensorRecord>& records, const std::string& name, int64_t width)
{
    records.push_back({name, SafetensorsDType::F32, {width}, bytesOf(std::vector<float>(static_cast<size_t>(width), 0.0f))});
}

inline fs::path writeEmbeddingGemmaModel(const fs::path& folder)
{
    fs::create_directories(folder);
    std::mt19937 rng(7);
    std::vector<SafeTensorRecord> records;
    addLinear(records, "model.embed_tokens", vocabulary, hidden, rng);
    for (int64_t i = 0; i < layers; ++i) {
        const std::string l = fmt::format("model.layers.{}.", i);
        addLinear(records, l + "self_attn.q_proj", heads * headDim, hidden, rng);
        addLinear(records, l + "self_attn.k_proj", headDim, hidden, rng);
        addLinear(records, l + "self_attn.v_proj", headDim, hidden, rng);
        addLinear(records, l + "self_attn.o_proj", hidden, heads * headDim, rng);
        addLinear(records, l + "mlp.gate_proj", intermediate, hidden, rng);
        addLinear(records, l + "mlp.up_proj", intermediate, hidden, rng);
        addLinear(records, l + "mlp.down_proj", hidden, intermediate, rng);
        addNorm(records, l + "self_attn.q_norm.weight", headDim);
        addNorm(records, l + "self_attn.k_norm.weight", headDim);
        for (const char* norm : {"input_layernorm", "post_attention_layernorm", "pre_feedforward_layernorm", "post_feedforward_layernorm"})
            addNorm(records, l + norm + ".weight", hidden);
    }
    addNorm(records, "model.norm.weight", hidden);
    addLinear(records, "dense.0", 3072, hidden, rng);
    addLinear(records, "dense.1", hidden, 3072, rng);
    const auto bytes = encodeSafetensors(records);
    std::ofstream(folder / "model.safetensors", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                        static_cast<std::streamsize>(bytes.size()));
    nlohmann::json config = {{"hidden_size", hidden}, {"num_hidden_layers", layers}, {"num_attention_heads", heads},
                             {"num_key_value_heads", 1}, {"head_dim", headDim}, {"intermediate_size", intermediate},
                             {"vocab_size", vocabulary}, {"query_pre_attn_scalar", 256}, {"rms_norm_eps", 1e-6},
                             {"rope_theta", 1e6}, {"rope_local_base_freq", 1e4}, {"sliding_window", 512},
                             {"_sliding_window_pattern", 6}, {"use_bidirectional_attention", true},
                             {"max_position_embeddings", 2048}, {"quantization", {{"group_size", 64}, {"bits", 4}}}};
    std::ofstream(folder / "config.json") << config.dump();
    return folder;
}

} // namespace vellumo::bench::embedding_gemma
