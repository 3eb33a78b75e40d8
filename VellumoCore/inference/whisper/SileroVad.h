#pragma once

#include "inference/formats/GgmlFile.h"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

namespace vellumo::inference {

// How speech probabilities become speech spans, and how the spans are stitched for decoding.
struct VadParameters {
    float threshold = 0.5f;           // a window at or above this probability is speech
    int minSpeechDurationMs = 250;    // shorter bursts are dropped
    int minSilenceDurationMs = 100;   // a pause must last this long to end a span
    float maxSpeechDurationS = std::numeric_limits<float>::max();
    int speechPadMs = 30;             // widen each span by this much on both sides
    float samplesOverlap = 0.1f;      // seconds of audio kept after each span when stitching
};

// A stretch of speech in samples [start, end).
struct SpeechSpan {
    int64_t start = 0;
    int64_t end = 0;
    bool operator==(const SpeechSpan&) const = default;
};

// Turns per-window speech probabilities into padded speech spans (samples at 16 kHz).
std::vector<SpeechSpan> speechSpansFromProbabilities(
    const std::vector<float>& probabilities, int64_t windowSamples, int64_t totalSamples, const VadParameters& params);

// The Silero voice-activity model read from its ggml file: an STFT front end, four convolutions,
// an LSTM cell and a one-unit output, run over 512-sample windows with 64 samples of context.
class SileroVad {
public:
    static SileroVad load(const std::filesystem::path& path);
    static SileroVad parse(std::shared_ptr<const ModelBytes> bytes);

    int64_t windowSamples() const { return window_; }
    // One speech probability per window of the samples (the last window zero-padded).
    std::vector<float> probabilities(const float* samples, int64_t count) const;
    std::vector<SpeechSpan> speechSpans(const float* samples, int64_t count, const VadParameters& params) const;

private:
    struct Conv {
        int64_t in = 0, out = 0, kernel = 0, stride = 1;
        std::vector<float> weight; // [out][in][kernel]
        std::vector<float> bias;
    };
    int64_t window_ = 512;
    int64_t context_ = 64;
    int64_t fftBins_ = 129;
    int64_t filterLength_ = 256;
    std::vector<float> basis_; // [2 * fftBins][filterLength]: real rows then imaginary rows
    std::vector<Conv> encoder_;
    int64_t hidden_ = 128;
    std::vector<float> weightIh_, weightHh_, biasIh_, biasHh_; // [4 * hidden][input], gates i, f, g, o
    std::vector<float> outWeight_;
    float outBias_ = 0;
};

} // namespace vellumo::inference
