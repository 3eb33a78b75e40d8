#pragma once

#include "inference/formats/GgmlFile.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vellumo::inference {

// Header values of a transducer model file, in file order.
struct ParakeetHyperParameters {
    int32_t vocabularySize = 0;   // SentencePiece pieces, without the blank
    int32_t audioContext = 0;     // mel frames the converter called one chunk (not a model dimension)
    int32_t audioState = 0;       // encoder width
    int32_t audioHeads = 0;
    int32_t audioLayers = 0;
    int32_t melBins = 0;
    int32_t fileType = 0;         // weight type, quantisation version in the thousands
    int32_t fftSize = 0;
    int32_t subsampling = 0;      // time and frequency reduction of the convolution front
    int32_t subsamplingChannels = 0;
    int32_t convKernel = 0;       // depthwise kernel of the conformer convolution
    int32_t predictionWidth = 0;  // prediction and joint hidden size
    int32_t predictionLayers = 0; // LSTM layers
    int32_t durationCount = 0;
    int32_t maxSymbolsPerFrame = 0;

    std::array<int32_t, 15> values() const;
    bool operator==(const ParakeetHyperParameters&) const = default;
};

// The largest released model; the reader refuses anything bigger in any dimension, so a damaged
// header cannot ask for absurd allocations.
ParakeetHyperParameters parakeetLargestModel();

// A transducer model file in the legacy ggml layout: magic, 15 header values, mel filter bank,
// analysis window, duration values, vocabulary, then named tensors to the end of the file. Every
// tensor the model needs is checked for name and shape; the views point into the mapped bytes.
struct ParakeetModelFile {
    std::shared_ptr<const ModelBytes> bytes;
    ParakeetHyperParameters hparams;
    int32_t filterBins = 0;        // FFT bins per filter row (fft/2 + 1)
    std::vector<float> melFilters; // melBins × filterBins
    std::vector<float> window;     // may be shorter than the FFT (centred in it) or empty (periodic Hann)
    std::vector<int32_t> durations; // encoder frames to advance, per duration class
    std::vector<std::string> pieces; // id order; the blank is id vocabularySize and has no piece here
    TensorTable tensors;

    int32_t blank() const { return hparams.vocabularySize; }

    static ParakeetModelFile load(const std::filesystem::path& path);
    static ParakeetModelFile parse(std::shared_ptr<const ModelBytes> bytes);

    // Every tensor name of a model of these dimensions with its extents (innermost first).
    struct ExpectedTensor {
        std::string name;
        std::vector<int64_t> extents;
        bool alwaysFloat = false; // norms, biases, convolution kernels: stored as 32-bit floats
    };
    static std::vector<ExpectedTensor> expectedTensors(const ParakeetHyperParameters& hp);
};

// Writes a complete model file: the header sections, then one record per expected tensor with
// values from `values(name, count)`. For tools that build test and benchmark models.
struct ParakeetFileContents {
    ParakeetHyperParameters hparams;
    std::vector<float> melFilters;
    std::vector<float> window;
    std::vector<int32_t> durations;
    std::vector<std::string> pieces;
};
std::vector<uint8_t> writeParakeetModel(const ParakeetFileContents& contents, DType weightType,
    const std::function<std::vector<float>(const std::string& name, int64_t count)>& values);

} // namespace vellumo::inference
