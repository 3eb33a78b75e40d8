#pragma once

#include "inference/formats/GgmlFile.h"
#include "inference/whisper/WhisperVocabulary.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace vellumo::inference {

struct WhisperHyperParameters {
    int32_t vocabularySize = 0;
    int32_t audioContext = 0; // encoder positions per window (1500 = 30 s)
    int32_t audioState = 0;
    int32_t audioHeads = 0;
    int32_t audioLayers = 0;
    int32_t textContext = 0;
    int32_t textState = 0;
    int32_t textHeads = 0;
    int32_t textLayers = 0;
    int32_t melBins = 0;
    int32_t fileType = 0; // weight type of the file, with the quantisation version in the thousands
};

// A whisper model file in the ggml layout: magic, hyper-parameters, mel filter bank, vocabulary,
// then named tensors to the end of the file. The tensors stay views into the (mapped) bytes.
struct WhisperModelFile {
    std::shared_ptr<const ModelBytes> bytes;
    WhisperHyperParameters hparams;
    int32_t melFilterBins = 0;      // rows of the filter bank (= mel bins)
    int32_t melFilterFrequencies = 0; // columns: FFT bins (201 for a 400-point FFT)
    std::vector<float> melFilters;  // rows × columns
    WhisperVocabulary vocabulary;
    TensorTable tensors;

    static WhisperModelFile load(const std::filesystem::path& path);
    static WhisperModelFile parse(std::shared_ptr<const ModelBytes> bytes);
};

// Writes the header part (magic to vocabulary) of a model file, for tools that build test and benchmark models.
void appendWhisperHeader(std::vector<uint8_t>& out, const WhisperHyperParameters& hp, int32_t filterFrequencies,
    const std::vector<float>& filters, const std::vector<std::string>& tokens);

} // namespace vellumo::inference
