#pragma once

// The segmentation network's weights at the released sizes (80 band-pass filters, two
// convolutions, 4x128 bidirectional LSTM, three linear layers) drawn at random, for the benchmarks.

#include "inference/speaker/SpeakerSegmentation.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vellumo::bench {

using namespace vellumo::inference;

inline std::vector<float> normalValues(std::mt19937& rng, size_t n, double scale)
{
    std::normal_distribution<float> normal(0.0f, static_cast<float>(scale));
    std::vector<float> v(n);
    for (auto& x : v)
        x = normal(rng);
    return v;
}

inline SpeakerSegmentationWeights segmentationWeights(std::mt19937& rng)
{
    SpeakerSegmentationWeights w;
    w.waveform = {{1.0f}, {0.0f}, 1e-5f};
    std::vector<float> low(40), band(40);
    for (int k = 0; k < 40; ++k) {
        low[size_t(k)] = 30.0f + 190.0f * float(k);
        band[size_t(k)] = 150.0f + 10.0f * float(k);
    }
    w.sinc = {1, 80, 251, 10, sincFilters(low, band, 251, 16000.0), {}};
    auto norm = [](int64_t n) {
        return SpeakerSegmentationWeights::Norm{std::vector<float>(size_t(n), 1.0f), std::vector<float>(size_t(n), 0.0f), 1e-5f};
    };
    w.norms = {norm(80), norm(60), norm(60)};
    w.convs = {{80, 60, 5, 1, normalValues(rng, 60 * 80 * 5, 1.0 / std::sqrt(400.0)), normalValues(rng, 60, 0.1)},
        {60, 60, 5, 1, normalValues(rng, 60 * 60 * 5, 1.0 / std::sqrt(300.0)), normalValues(rng, 60, 0.1)}};
    int64_t in = 60;
    for (int layer = 0; layer < 4; ++layer) {
        SpeakerSegmentationWeights::Lstm l;
        l.input = in;
        l.hidden = 128;
        l.w = normalValues(rng, size_t(2 * 512 * in), 1.0 / std::sqrt(double(in)));
        l.r = normalValues(rng, size_t(2 * 512 * 128), 1.0 / std::sqrt(128.0));
        l.b = normalValues(rng, size_t(2 * 1024), 0.1);
        w.lstm.push_back(std::move(l));
        in = 256;
    }
    auto linear = [&](int64_t a, int64_t b) {
        return SpeakerSegmentationWeights::Linear{a, b, normalValues(rng, size_t(a * b), 1.0 / std::sqrt(double(a))),
            normalValues(rng, size_t(b), 0.1)};
    };
    w.linear = {linear(256, 128), linear(128, 128), linear(128, 7)};
    return w;
}

} // namespace vellumo::bench
