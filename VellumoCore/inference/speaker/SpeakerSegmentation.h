#pragma once

#include "inference/formats/OnnxModel.h"
#include "inference/runtime/ThreadPool.h"

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vellumo::inference {

// The weights of the speaker segmentation network: waveform instance norm, a bank of band-pass
// (sinc) filters, two conv blocks, a bidirectional LSTM stack and linear layers ending in
// log-probabilities of the 7 speaker-set classes per frame.
struct SpeakerSegmentationWeights {
    struct Norm {
        std::vector<float> scale, bias;
        float epsilon = 1e-5f;
    };
    struct Conv {
        int64_t in = 0, out = 0, kernel = 0, stride = 1;
        std::vector<float> weight; // [out][in][kernel]
        std::vector<float> bias;   // [out], empty for none
    };
    struct Lstm {
        int64_t input = 0, hidden = 0;
        std::vector<float> w; // [2][4·hidden][input], gates i, o, f, c
        std::vector<float> r; // [2][4·hidden][hidden]
        std::vector<float> b; // [2][8·hidden]: input biases then recurrent biases
    };
    struct Linear {
        int64_t in = 0, out = 0;
        std::vector<float> weight; // [in][out]
        std::vector<float> bias;   // [out]
    };

    Norm waveform;
    Conv sinc;               // one input channel, no bias
    std::vector<Norm> norms; // after each pooled conv block
    std::vector<Conv> convs; // the blocks after the filter bank
    int64_t pool = 3;
    float leak = 0.01f;
    std::vector<Lstm> lstm;
    std::vector<Linear> linear; // the last one is the classifier

    // Checks the shapes fit together; throws OnnxError(missingTensor) naming the first that does not.
    void validate() const;
};

// Filters of the parametric sinc bank: `low` and `band` learned values (Hz offsets) per filter
// pair, cosine filters first then sine filters, each `kernel` taps long. `window` and `times` (the
// left half's window and its times in radians per Hz) replace the standard Hamming half and grid
// when they have kernel / 2 values.
std::vector<float> sincFilters(const std::vector<float>& low, const std::vector<float>& band, int64_t kernel,
    double sampleRate, const std::vector<float>& window = {}, const std::vector<float>& times = {});

// Buffers one thread reuses from batch to batch, so each batch does not fault in fresh pages.
struct SpeakerSegmentationWorkspace {
    std::vector<float> filtered, phases, scratch, a, b, rows, gates;
};

// The segmentation network on our kernels. A batch of chunks runs on one thread, or is spread over
// the pool.
class SpeakerSegmentation {
public:
    static constexpr int64_t kClasses = 7;

    explicit SpeakerSegmentation(SpeakerSegmentationWeights weights);
    static SpeakerSegmentation load(const std::filesystem::path& file);
    static SpeakerSegmentation fromOnnx(const OnnxModel& model);

    const SpeakerSegmentationWeights& weights() const { return weights_; }
    // Output frames for a chunk of `samples` samples (0 when too short).
    int64_t frames(int64_t samples) const;
    // Log-probabilities [frames][7] of one chunk, on the calling thread.
    std::vector<float> run(const float* samples, int64_t count) const;
    // `batch` chunks of `count` samples each, back to back, on the calling thread, the recurrent
    // layers stepping through all chunks at once: [batch][frames][7].
    std::vector<float> runBatch(const float* samples, int64_t batch, int64_t count) const;
    // The same for `batch` chunks of `count` samples that start `hop` samples apart in `samples`
    // (overlapping when hop < count). Chunks a whole number of filter steps apart share the filter
    // bank's work on the samples they share, and each gives what it gives run alone.
    std::vector<float> runOverlapping(const float* samples, int64_t batch, int64_t count, int64_t hop) const;
    std::vector<float> runOverlapping(const float* samples, int64_t batch, int64_t count, int64_t hop,
        SpeakerSegmentationWorkspace& workspace) const;
    // The same with the chunks shared out over the pool.
    std::vector<float> run(ThreadPool& pool, const float* samples, int64_t batch, int64_t count) const;

private:
    SpeakerSegmentationWeights weights_;
    // Per LSTM layer, each direction's recurrent weights transposed: [2][hidden][4·hidden].
    std::vector<std::vector<float>> recurrentT_;
    // The filter bank in blocks of eight filters, tap after tap, and each filter's sum of taps.
    std::vector<float> filterPacked_, filterSums_;
};

} // namespace vellumo::inference
