#pragma once

// Transducer model files of the released model's dimensions on random weights, for the benchmarks:
// built in memory in q8_0 or f16. The joint's blank and duration biases are raised so the random
// decoder emits about as many pieces as speech does.
//
// What a benchmark may change from the defaults (which keep the pieces and their digests as they
// were): the blank's bias (raised, fewer pieces), and pieces that are whole words of common English,
// so that a transcript splits into words and segments, and a language model's tokenizer sees about
// one token a word, as with speech.

#include "inference/transducer/ParakeetModel.h"
#include "inference/transducer/ParakeetModelFile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace vellumo::bench {

using namespace vellumo::inference;

inline uint64_t scramble(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    return x ^ (x >> 33);
}

// Uniform values of unit variance scaled by 1/sqrt(fan-in), from a counter-based generator.
inline std::vector<float> randomValues(const std::string& name, int64_t count, int64_t fanIn, float scale)
{
    std::vector<float> v(static_cast<size_t>(count));
    const uint64_t seed = std::hash<std::string>{}(name);
    const float s = scale * 1.7320508f / std::sqrt(static_cast<float>(std::max<int64_t>(1, fanIn)));
    for (int64_t i = 0; i < count; ++i)
        v[static_cast<size_t>(i)] = s * (static_cast<float>(scramble(seed + static_cast<uint64_t>(i)) % 2000001) / 1e6f - 1.0f);
    return v;
}

struct RandomParakeetShape {
    float blankBias = 0.0f;
    bool wordPieces = false;
};

inline std::vector<uint8_t> buildParakeetModel(const ParakeetHyperParameters& hp, DType type, RandomParakeetShape shape = {})
{
    ParakeetFileContents contents;
    contents.hparams = hp;
    const int64_t bins = hp.fftSize / 2 + 1;
    contents.melFilters.assign(static_cast<size_t>(hp.melBins * bins), 0.0f);
    for (int64_t m = 0; m < hp.melBins; ++m)
        for (int64_t k = 1 + 2 * m * (bins - 2) / (2 * hp.melBins); k < std::min(bins, 3 + 2 * m * (bins - 2) / (2 * hp.melBins)); ++k)
            contents.melFilters[static_cast<size_t>(m * bins + k)] = 0.02f;
    for (int n = 0; n < 400; ++n)
        contents.window.push_back(static_cast<float>(0.5 - 0.5 * std::cos(2 * M_PI * n / 399)));
    contents.durations = {0, 1, 2, 3, 4};
    contents.pieces.push_back("<unk>");
    static const char* const words[] = {"the", "we", "price", "team", "said", "next", "week", "vendor", "support", "and",
        "plan", "is", "still", "open", "so", "I", "think", "that", "matters", "more", "than", "latency", "right", "let's",
        "write", "down", "come", "back", "to", "it", "contract", "figures", "were", "shared", "who", "signs"};
    for (int i = 1; i < hp.vocabularySize; ++i) {
        if (shape.wordPieces)
            contents.pieces.push_back(fmt::format("\xE2\x96\x81{}", words[i % std::size(words)]));
        else
            contents.pieces.push_back(fmt::format("{}p{}", i % 3 == 0 ? "\xE2\x96\x81" : "", i));
    }
    const int64_t vocab = hp.vocabularySize;
    return writeParakeetModel(contents, type, [&, shape](const std::string& name, int64_t count) {
        if (name.find("norm") != std::string::npos && name.find(".weight") != std::string::npos)
            return std::vector<float>(static_cast<size_t>(count), 1.0f);
        if (name.find("running_var") != std::string::npos)
            return std::vector<float>(static_cast<size_t>(count), 1.0f);
        if (name == "joint.joint_net.2.bias") {
            // Blank favoured and durations of 2-3 frames, as trained models mostly give.
            std::vector<float> bias(static_cast<size_t>(count), 0.0f);
            bias[static_cast<size_t>(vocab)] = shape.blankBias;
            bias[static_cast<size_t>(vocab + 1 + 2)] = 3.0f;
            bias[static_cast<size_t>(vocab + 1 + 3)] = 3.0f;
            return bias;
        }
        const bool bias = name.find("bias") != std::string::npos || name.find("running_mean") != std::string::npos;
        int64_t fanIn = 1;
        if (!bias) {
            if (name.find("pre_encode.out") != std::string::npos)
                fanIn = hp.subsamplingChannels * 16;
            else if (name.find("linear2") != std::string::npos)
                fanIn = 4 * hp.audioState;
            else if (name.find("pre_encode.conv") != std::string::npos)
                fanIn = name.find("conv.3") != std::string::npos || name.find("conv.6") != std::string::npos ? hp.subsamplingChannels : 9;
            else if (name.find("decoder.") != std::string::npos || name.find("joint.pred") != std::string::npos
                || name.find("joint_net") != std::string::npos)
                fanIn = hp.predictionWidth;
            else if (name.find("depthwise") != std::string::npos)
                fanIn = hp.convKernel;
            else
                fanIn = hp.audioState;
        }
        return randomValues(name, count, fanIn, bias ? 0.1f : 1.0f);
    });
}

} // namespace vellumo::bench
