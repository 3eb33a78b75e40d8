#include "inference/transducer/ParakeetModelFile.h"

#include <algorithm>
#include <fmt/format.h>
#include <set>

namespace vellumo::inference {

namespace {

// Header names in file order, for messages.
constexpr std::array<const char*, 15> kHeaderNames{"vocabulary", "audio context", "encoder width", "heads", "layers",
    "mel bins", "file type", "FFT size", "subsampling", "subsampling channels", "convolution kernel",
    "prediction width", "prediction layers", "durations", "symbols per frame"};

constexpr size_t kFileTypeIndex = 6;
constexpr int32_t kMaxDuration = 1000;
constexpr uint32_t kMaxPieceBytes = 4096;

// The weight type a header file type names: the quantisation version sits in the thousands.
DType weightTypeOf(int32_t fileType)
{
    switch (fileType % 1000) {
    case 0: return DType::F32;
    case 1: return DType::F16;
    case 7: return DType::Q8_0;
    case 8: return DType::Q5_0;
    default: break;
    }
    throw ModelFileError(ModelFileError::Kind::unsupportedType,
        fmt::format("model weights of file type {} cannot be computed with", fileType));
}

int subsamplingStages(int32_t factor)
{
    int stages = 0;
    while ((1 << stages) < factor)
        ++stages;
    return stages;
}

} // namespace

std::array<int32_t, 15> ParakeetHyperParameters::values() const
{
    return {vocabularySize, audioContext, audioState, audioHeads, audioLayers, melBins, fileType, fftSize,
        subsampling, subsamplingChannels, convKernel, predictionWidth, predictionLayers, durationCount,
        maxSymbolsPerFrame};
}

ParakeetHyperParameters parakeetLargestModel()
{
    return {8192, 5000, 1024, 8, 24, 128, 0, 512, 8, 256, 9, 640, 2, 5, 10};
}

std::vector<ParakeetModelFile::ExpectedTensor> ParakeetModelFile::expectedTensors(const ParakeetHyperParameters& hp)
{
    const int64_t d = hp.audioState, c = hp.subsamplingChannels, k = hp.convKernel, p = hp.predictionWidth;
    const int64_t dh = d / hp.audioHeads;
    int64_t freq = hp.melBins;
    for (int s = 0; s < subsamplingStages(hp.subsampling); ++s)
        freq = (freq + 1) / 2;
    std::vector<ExpectedTensor> t;
    const std::string pre = "encoder.pre_encode.";
    t.push_back({pre + "conv.0.weight", {3, 3, 1, c}, true});
    t.push_back({pre + "conv.0.bias", {1, 1, c}, true});
    for (int s = 1; s < subsamplingStages(hp.subsampling); ++s) {
        t.push_back({fmt::format("{}conv.{}.weight", pre, 3 * s - 1), {3, 3, 1, c}, true});
        t.push_back({fmt::format("{}conv.{}.bias", pre, 3 * s - 1), {1, 1, c}, true});
        t.push_back({fmt::format("{}conv.{}.weight", pre, 3 * s), {1, 1, c, c}, true});
        t.push_back({fmt::format("{}conv.{}.bias", pre, 3 * s), {1, 1, c}, true});
    }
    t.push_back({pre + "out.weight", {c * freq, d}, false});
    t.push_back({pre + "out.bias", {d}, true});
    for (int l = 0; l < hp.audioLayers; ++l) {
        const std::string L = fmt::format("encoder.layers.{}.", l);
        for (const char* norm : {"norm_feed_forward1", "norm_conv", "norm_self_att", "norm_feed_forward2", "norm_out"}) {
            t.push_back({L + norm + ".weight", {d}, true});
            t.push_back({L + norm + ".bias", {d}, true});
        }
        for (const char* ff : {"feed_forward1", "feed_forward2"}) {
            t.push_back({L + ff + ".linear1.weight", {d, 4 * d}, false});
            t.push_back({L + ff + ".linear2.weight", {4 * d, d}, false});
        }
        t.push_back({L + "conv.pointwise_conv1.weight", {d, 2 * d}, false});
        t.push_back({L + "conv.depthwise_conv.weight", {k, d}, true});
        for (const char* bn : {"weight", "bias", "running_mean", "running_var"})
            t.push_back({L + "conv.batch_norm." + bn, {d}, true});
        t.push_back({L + "conv.batch_norm.num_batches_tracked", {}, true});
        t.push_back({L + "conv.pointwise_conv2.weight", {d, d}, false});
        t.push_back({L + "self_attn.pos_bias_u", {dh, hp.audioHeads}, true});
        t.push_back({L + "self_attn.pos_bias_v", {dh, hp.audioHeads}, true});
        for (const char* proj : {"q", "k", "v", "out", "pos"})
            t.push_back({L + "self_attn.linear_" + proj + ".weight", {d, d}, false});
    }
    const int64_t vocab = hp.vocabularySize;
    t.push_back({"decoder.prediction.embed.weight", {p, vocab + 1}, false});
    for (int l = 0; l < hp.predictionLayers; ++l) {
        const std::string L = "decoder.prediction.dec_rnn.lstm.";
        t.push_back({fmt::format("{}weight_ih_l{}", L, l), {p, 4 * p}, false});
        t.push_back({fmt::format("{}weight_hh_l{}", L, l), {p, 4 * p}, false});
        t.push_back({fmt::format("{}bias_h_l{}", L, l), {4 * p}, true});
    }
    t.push_back({"joint.pred.weight", {p, p}, false});
    t.push_back({"joint.pred.bias", {p}, true});
    t.push_back({"joint.enc.weight", {d, p}, false});
    t.push_back({"joint.enc.bias", {p}, true});
    t.push_back({"joint.joint_net.2.weight", {p, vocab + 1 + hp.durationCount}, false});
    t.push_back({"joint.joint_net.2.bias", {vocab + 1 + hp.durationCount}, true});
    return t;
}

ParakeetModelFile ParakeetModelFile::load(const std::filesystem::path& path)
{
    return parse(ModelBytes::map(path));
}

ParakeetModelFile ParakeetModelFile::parse(std::shared_ptr<const ModelBytes> bytes)
{
    ParakeetModelFile file;
    file.bytes = bytes;
    ByteReader reader(bytes->data(), bytes->size());
    if (reader.u32() != kGgmlMagic)
        throw ModelFileError(ModelFileError::Kind::badMagic, "not a ggml model file");
    std::array<int32_t, 15> v{};
    for (auto& value : v)
        value = reader.i32();
    auto& hp = file.hparams;
    hp = {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14]};
    const auto largest = parakeetLargestModel().values();
    for (size_t i = 0; i < v.size(); ++i)
        if (i != kFileTypeIndex && (v[i] <= 0 || v[i] > largest[i]))
            throw ModelFileError(ModelFileError::Kind::malformed,
                fmt::format("header value {} = {} is outside 1…{}", kHeaderNames[i], v[i], largest[i]));
    if (hp.fileType < 0)
        throw ModelFileError(ModelFileError::Kind::malformed, fmt::format("file type {}", hp.fileType));
    weightTypeOf(hp.fileType);
    if (hp.audioState % hp.audioHeads != 0 || (hp.subsampling & (hp.subsampling - 1)) != 0 || hp.subsampling < 2
        || hp.fftSize % 2 != 0)
        throw ModelFileError(ModelFileError::Kind::malformed, "header values do not describe a transducer model");

    const int32_t mel = reader.i32();
    file.filterBins = reader.i32();
    if (mel != hp.melBins || file.filterBins != hp.fftSize / 2 + 1)
        throw ModelFileError(ModelFileError::Kind::malformed,
            fmt::format("mel filter bank of {} × {} for {} bins of a {}-point FFT", mel, file.filterBins, hp.melBins,
                hp.fftSize));
    file.melFilters = reader.floats(static_cast<size_t>(mel) * static_cast<size_t>(file.filterBins));
    const int32_t windowLength = reader.i32();
    if (windowLength < 0 || windowLength > hp.fftSize)
        throw ModelFileError(ModelFileError::Kind::malformed,
            fmt::format("analysis window of {} samples for a {}-point FFT", windowLength, hp.fftSize));
    file.window = reader.floats(static_cast<size_t>(windowLength));
    for (int32_t i = 0; i < hp.durationCount; ++i) {
        const uint32_t duration = reader.u32();
        if (duration > static_cast<uint32_t>(kMaxDuration))
            throw ModelFileError(ModelFileError::Kind::malformed, fmt::format("duration {}", duration));
        file.durations.push_back(static_cast<int32_t>(duration));
    }
    const int32_t count = reader.i32();
    if (count != hp.vocabularySize)
        throw ModelFileError(ModelFileError::Kind::malformed,
            fmt::format("vocabulary of {} pieces where the header says {}", count, hp.vocabularySize));
    file.pieces.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t length = reader.u32();
        if (length > kMaxPieceBytes)
            throw ModelFileError(ModelFileError::Kind::malformed, fmt::format("vocabulary piece of {} bytes", length));
        file.pieces.push_back(reader.text(length));
    }

    file.tensors = TensorTable::read(reader);
    const auto expected = expectedTensors(hp);
    std::set<std::string> names;
    for (const auto& e : expected)
        names.insert(e.name);
    for (const auto& [name, view] : file.tensors.all())
        if (!names.count(name))
            throw ModelFileError(ModelFileError::Kind::malformed, fmt::format("unexpected tensor {}", name));
    for (const auto& e : expected) {
        const auto& all = file.tensors.all();
        const auto it = all.find(e.name);
        if (it == all.end())
            throw ModelFileError(ModelFileError::Kind::missingTensor, fmt::format("tensor {} is missing", e.name));
        bool same = true;
        for (size_t i = 0; i < 4; ++i)
            same = same && it->second.ne[i] == (i < e.extents.size() ? e.extents[i] : 1);
        if (!same)
            throw ModelFileError(ModelFileError::Kind::missingTensor,
                fmt::format("tensor {} has shape {}", e.name, it->second.shapeText()));
    }
    return file;
}

std::vector<uint8_t> writeParakeetModel(const ParakeetFileContents& contents, DType weightType,
    const std::function<std::vector<float>(const std::string& name, int64_t count)>& values)
{
    const auto& hp = contents.hparams;
    std::vector<uint8_t> out;
    appendI32(out, static_cast<int32_t>(kGgmlMagic));
    for (const int32_t v : hp.values())
        appendI32(out, v);
    auto appendFloats = [&out](const std::vector<float>& f) {
        const auto* b = reinterpret_cast<const uint8_t*>(f.data());
        out.insert(out.end(), b, b + f.size() * sizeof(float));
    };
    appendI32(out, hp.melBins);
    appendI32(out, hp.fftSize / 2 + 1);
    appendFloats(contents.melFilters);
    appendI32(out, static_cast<int32_t>(contents.window.size()));
    appendFloats(contents.window);
    for (const int32_t d : contents.durations)
        appendI32(out, d);
    appendI32(out, static_cast<int32_t>(contents.pieces.size()));
    for (const auto& piece : contents.pieces) {
        appendI32(out, static_cast<int32_t>(piece.size()));
        out.insert(out.end(), piece.begin(), piece.end());
    }
    for (const auto& e : ParakeetModelFile::expectedTensors(hp)) {
        int64_t count = 1;
        for (const int64_t x : e.extents)
            count *= x;
        const auto data = values(e.name, count);
        const bool quantised = weightType != DType::F32 && weightType != DType::F16;
        const bool convert = !e.alwaysFloat && e.extents.size() == 2 && (!quantised || e.extents[0] % kQuantBlock == 0);
        const DType type = convert ? weightType : DType::F32;
        if (e.extents.empty()) {
            appendTensorRecord(out, e.name, type, {1}, data.data());
        } else if (e.extents.size() == 1) {
            appendTensorRecord(out, e.name, type, {e.extents[0]}, data.data());
        } else if (e.extents.size() == 2) {
            appendTensorRecord(out, e.name, type, {e.extents[0], e.extents[1]}, data.data());
        } else if (e.extents.size() == 3) {
            appendTensorRecord(out, e.name, type, {e.extents[0], e.extents[1], e.extents[2], 1}, data.data());
        } else {
            appendTensorRecord(out, e.name, type, {e.extents[0], e.extents[1], e.extents[2], e.extents[3]}, data.data());
        }
    }
    return out;
}

} // namespace vellumo::inference
