/*
 * Builds a full set of network weights from a random generator, so tests can run the speaker
 * embedding without a model file; the same generator state gives the same weights.
 */
#pragma once

#include "inference/speaker/SpeakerEmbedding.h"

#include <cmath>
#include <random>
#include <vector>

namespace vellumo::test {

// The shipped speaker-embedding network's shape (ResNet34: 3-4-6-3 blocks of 32 to 256 channels
// on 80 bins, 256 values out) with random weights scaled so activations stay of order one.
inline inference::SpeakerEmbeddingWeights randomSpeakerEmbeddingWeights(std::mt19937& rng)
{
    using Weights = inference::SpeakerEmbeddingWeights;
    auto values = [&](size_t n, double scale) {
        std::normal_distribution<float> normal(0.0f, static_cast<float>(scale));
        std::vector<float> v(n);
        for (auto& x : v)
            x = normal(rng);
        return v;
    };
    // Each output sums in * kernel * kernel inputs, so the weights' deviation is one over the root
    // of that count: conv(1, 32, 3, 1) draws 288 weights at 1/3. Padding is 1 for kernel 3 and 0
    // for kernel 1.
    auto conv = [&](int64_t in, int64_t out, int64_t kernel, int64_t stride) {
        return Weights::Conv{in, out, kernel, stride, kernel / 2,
            values(size_t(out * in * kernel * kernel), 1.0 / std::sqrt(double(in * kernel * kernel))), values(size_t(out), 0.05)};
    };
    Weights w;
    w.stem = conv(1, 32, 3, 1);
    int64_t channels = 32;
    const int blocks[4] = {3, 4, 6, 3};
    for (int stage = 0; stage < 4; ++stage) {
        const int64_t out = 32 << stage;
        for (int b = 0; b < blocks[stage]; ++b) {
            const int64_t stride = b == 0 && stage > 0 ? 2 : 1;
            Weights::Block block{conv(channels, out, 3, stride), conv(out, out, 3, 1), std::nullopt};
            // A block that changes the shape needs a 1x1 convolution on its bypass to match. That
            // is the first block of stages 1 to 3; stage 0 keeps 32 channels and stride 1.
            if (stride != 1 || channels != out)
                block.shortcut = conv(channels, out, 1, stride);
            w.blocks.push_back(std::move(block));
            channels = out;
        }
    }
    w.embedding = 256;
    w.projection = values(256 * 5120, 1.0 / std::sqrt(5120.0));
    w.projectionBias = values(256, 0.1);
    return w;
}

} // namespace vellumo::test
