#pragma once

// Random-weight whisper model files of any shape for the benchmarks, built in memory in the
// release file layout.

#include "inference/formats/GgmlFile.h"
#include "inference/kernels/conversions/RowConversions.h"
#include "inference/runtime/Tensor.h"
#include "inference/runtime/ThreadPool.h"
#include "inference/whisper/WhisperModelFile.h"

#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <string>
#include <vector>

namespace vellumo::bench {

using namespace vellumo::inference;

inline uint64_t mix(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    return x ^ (x >> 33);
}

// One step of a five-beam search as the benchmarks play it: the beams keep their parents, except
// every third step, where they fork as a real search does, and each takes a token of `seed`'s
// sequence.
struct SearchStep {
    std::vector<int> parents;
    std::vector<int32_t> tokens;
};
inline SearchStep searchStep(int step, uint64_t seed)
{
    SearchStep next{step % 3 == 1 ? std::vector<int>{0, 0, 1, 2, 3} : std::vector<int>{0, 1, 2, 3, 4}, {}};
    for (int beam = 0; beam < 5; ++beam)
        next.tokens.push_back(static_cast<int32_t>(mix(seed + static_cast<uint64_t>(step * 5 + beam)) % 50000));
    return next;
}

// The large-v3 family's dimensions (large-v3-turbo is 32 encoder and 4 decoder layers) with
// `audioLayers` and `textLayers` layers, the file type left to the caller.
inline WhisperHyperParameters largeV3Shape(int audioLayers, int textLayers)
{
    WhisperHyperParameters hp;
    hp.vocabularySize = 51866;
    hp.audioContext = 1500;
    hp.audioState = 1280;
    hp.audioHeads = 20;
    hp.audioLayers = audioLayers;
    hp.textContext = 448;
    hp.textState = 1280;
    hp.textHeads = 20;
    hp.textLayers = textLayers;
    hp.melBins = 128;
    return hp;
}

// Builds a whisper model file in memory; rows are filled in parallel from a counter-based generator.
inline std::vector<uint8_t> buildModel(ThreadPool& pool, const WhisperHyperParameters& hp, DType matrixType)
{
    std::vector<float> filters(static_cast<size_t>(hp.melBins) * 201);
    for (size_t i = 0; i < filters.size(); ++i)
        filters[i] = (mix(i) % 100 < 5) ? 0.01f : 0.0f;
    std::vector<std::string> tokens;
    for (int i = 0; i < 50257; ++i)
        tokens.push_back(fmt::format(" t{}", i));
    std::vector<uint8_t> out;
    appendWhisperHeader(out, hp, 201, filters, tokens);

    uint64_t seed = 1;
    auto tensor = [&](const std::string& name, std::vector<int64_t> ne, bool matrix) {
        const DType type = matrix ? matrixType : DType::F32;
        appendI32(out, static_cast<int32_t>(ne.size()));
        appendI32(out, static_cast<int32_t>(name.size()));
        appendI32(out, static_cast<int32_t>(type));
        int64_t rows = 1;
        for (size_t i = 0; i < ne.size(); ++i) {
            appendI32(out, static_cast<int32_t>(ne[i]));
            if (i > 0)
                rows *= ne[i];
        }
        out.insert(out.end(), name.begin(), name.end());
        const int64_t rowLength = ne[0];
        const size_t rb = rowBytes(type, rowLength);
        const size_t start = out.size();
        out.resize(start + rb * static_cast<size_t>(rows));
        const float scale = matrix ? 1.0f / std::sqrt(static_cast<float>(rowLength)) : 0.1f;
        const uint64_t base = seed++ << 40;
        pool.parallelFor(rows, [&](int64_t begin, int64_t end) {
            std::vector<float> row(static_cast<size_t>(rowLength));
            for (int64_t r = begin; r < end; ++r) {
                for (int64_t j = 0; j < rowLength; ++j) {
                    const uint64_t bits = mix(base + static_cast<uint64_t>(r * rowLength + j));
                    row[static_cast<size_t>(j)] = scale * (static_cast<float>(bits >> 40) / 8388608.0f - 1.0f) * 1.7f;
                }
                quantizeRow(type, row.data(), out.data() + start + rb * static_cast<size_t>(r), rowLength);
            }
        });
    };
    const int64_t d = hp.audioState;
    auto block = [&](const std::string& p, bool cross) {
        for (const std::string& a : cross ? std::vector<std::string>{"attn", "cross_attn"} : std::vector<std::string>{"attn"}) {
            tensor(p + a + "_ln.weight", {d}, false);
            tensor(p + a + "_ln.bias", {d}, false);
            for (const std::string part : {"query", "key", "value", "out"}) {
                tensor(p + a + "." + part + ".weight", {d, d}, true);
                if (part != "key")
                    tensor(p + a + "." + part + ".bias", {d}, false);
            }
        }
        tensor(p + "mlp_ln.weight", {d}, false);
        tensor(p + "mlp_ln.bias", {d}, false);
        tensor(p + "mlp.0.weight", {d, 4 * d}, true);
        tensor(p + "mlp.0.bias", {4 * d}, false);
        tensor(p + "mlp.2.weight", {4 * d, d}, true);
        tensor(p + "mlp.2.bias", {d}, false);
    };
    // Convolution kernels stay F16 in quantised files (their rows of 3 cannot be blocked).
    const DType saved = matrixType;
    matrixType = DType::F16;
    tensor("encoder.conv1.weight", {3, hp.melBins, d}, true);
    tensor("encoder.conv2.weight", {3, d, d}, true);
    matrixType = saved;
    tensor("encoder.conv1.bias", {1, d}, false);
    tensor("encoder.conv2.bias", {1, d}, false);
    tensor("encoder.positional_embedding", {d, hp.audioContext}, false);
    for (int i = 0; i < hp.audioLayers; ++i)
        block(fmt::format("encoder.blocks.{}.", i), false);
    tensor("encoder.ln_post.weight", {d}, false);
    tensor("encoder.ln_post.bias", {d}, false);
    tensor("decoder.token_embedding.weight", {d, hp.vocabularySize}, true);
    tensor("decoder.positional_embedding", {d, hp.textContext}, false);
    for (int i = 0; i < hp.textLayers; ++i)
        block(fmt::format("decoder.blocks.{}.", i), true);
    tensor("decoder.ln.weight", {d}, false);
    tensor("decoder.ln.bias", {d}, false);
    return out;
}

} // namespace vellumo::bench
