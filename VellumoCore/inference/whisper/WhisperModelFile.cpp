#include "inference/whisper/WhisperModelFile.h"

#include <fmt/format.h>

namespace vellumo::inference {

WhisperModelFile WhisperModelFile::load(const std::filesystem::path& path)
{
    return parse(ModelBytes::map(path));
}

WhisperModelFile WhisperModelFile::parse(std::shared_ptr<const ModelBytes> bytes)
{
    WhisperModelFile file;
    file.bytes = bytes;
    ByteReader reader(bytes->data(), bytes->size());
    if (reader.u32() != kGgmlMagic)
        throw ModelFileError(ModelFileError::Kind::badMagic, "not a ggml whisper model file");
    auto& hp = file.hparams;
    hp.vocabularySize = reader.i32();
    hp.audioContext = reader.i32();
    hp.audioState = reader.i32();
    hp.audioHeads = reader.i32();
    hp.audioLayers = reader.i32();
    hp.textContext = reader.i32();
    hp.textState = reader.i32();
    hp.textHeads = reader.i32();
    hp.textLayers = reader.i32();
    hp.melBins = reader.i32();
    hp.fileType = reader.i32();
    const bool sane = hp.vocabularySize > 0 && hp.vocabularySize < 1'000'000 && hp.audioContext > 0
        && hp.audioContext <= 100'000 && hp.audioState > 0 && hp.audioHeads > 0 && hp.audioState % hp.audioHeads == 0
        && hp.audioLayers > 0 && hp.audioLayers <= 1000 && hp.textContext > 0 && hp.textContext <= 100'000
        && hp.textState > 0 && hp.textHeads > 0 && hp.textState % hp.textHeads == 0 && hp.textLayers > 0
        && hp.textLayers <= 1000 && hp.melBins > 0 && hp.melBins <= 1024 && hp.audioState <= 65536
        && hp.textState <= 65536;
    if (!sane)
        throw ModelFileError(ModelFileError::Kind::malformed, "whisper hyper-parameters out of range");

    file.melFilterBins = reader.i32();
    file.melFilterFrequencies = reader.i32();
    if (file.melFilterBins != hp.melBins || file.melFilterFrequencies <= 0 || file.melFilterFrequencies > 65536)
        throw ModelFileError(ModelFileError::Kind::malformed,
            fmt::format("mel filter bank of {} × {}", file.melFilterBins, file.melFilterFrequencies));
    file.melFilters = reader.floats(static_cast<size_t>(file.melFilterBins) * static_cast<size_t>(file.melFilterFrequencies));

    const int32_t count = reader.i32();
    if (count < 0 || count > hp.vocabularySize)
        throw ModelFileError(ModelFileError::Kind::malformed, fmt::format("vocabulary of {} entries", count));
    std::vector<std::string> tokens;
    tokens.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t length = reader.u32();
        tokens.push_back(reader.text(length));
    }
    file.vocabulary = WhisperVocabulary::make(std::move(tokens), hp.vocabularySize, hp.audioContext + 1);
    file.tensors = TensorTable::read(reader);
    return file;
}

void appendWhisperHeader(std::vector<uint8_t>& out, const WhisperHyperParameters& hp, int32_t filterFrequencies,
    const std::vector<float>& filters, const std::vector<std::string>& tokens)
{
    appendI32(out, static_cast<int32_t>(kGgmlMagic));
    for (const int32_t v : {hp.vocabularySize, hp.audioContext, hp.audioState, hp.audioHeads, hp.audioLayers,
             hp.textContext, hp.textState, hp.textHeads, hp.textLayers, hp.melBins, hp.fileType})
        appendI32(out, v);
    appendI32(out, hp.melBins);
    appendI32(out, filterFrequencies);
    const auto* f = reinterpret_cast<const uint8_t*>(filters.data());
    out.insert(out.end(), f, f + filters.size() * sizeof(float));
    appendI32(out, static_cast<int32_t>(tokens.size()));
    for (const auto& t : tokens) {
        appendI32(out, static_cast<int32_t>(t.size()));
        out.insert(out.end(), t.begin(), t.end());
    }
}

} // namespace vellumo::inference
