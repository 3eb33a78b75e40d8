#include "inference/formats/AffineQuant.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <stdexcept>

namespace vellumo::inference {

namespace {

using Kind = SafetensorsError::Kind;

bool isFloatType(SafetensorsDType t)
{
    return t == SafetensorsDType::F32 || t == SafetensorsDType::F16 || t == SafetensorsDType::BF16;
}

bool validParams(const QuantParams& p)
{
    const bool bitsOk = p.bits == 2 || p.bits == 3 || p.bits == 4 || p.bits == 5 || p.bits == 6 || p.bits == 8;
    return bitsOk && p.groupSize > 0 && p.groupSize % 8 == 0;
}

QuantParams readParams(const nlohmann::json& entry, const QuantParams& fallback, const std::string& where)
{
    QuantParams p = fallback;
    if (entry.contains("bits") && entry["bits"].is_number_integer())
        p.bits = entry["bits"].get<int>();
    if (entry.contains("group_size") && entry["group_size"].is_number_integer())
        p.groupSize = entry["group_size"].get<int>();
    if (entry.contains("mode") && (!entry["mode"].is_string() || entry["mode"].get<std::string>() != "affine"))
        throw SafetensorsError(Kind::badHeader, fmt::format("the quantisation of {} is not affine", where));
    if (!validParams(p))
        throw SafetensorsError(Kind::badHeader,
            fmt::format("the quantisation of {} has {} bits in groups of {}", where, p.bits, p.groupSize));
    return p;
}

} // namespace

AffineQuant AffineQuant::fromConfig(const nlohmann::json& config)
{
    AffineQuant quant;
    const nlohmann::json* entry = nullptr;
    if (config.is_object() && config.contains("quantization") && config["quantization"].is_object())
        entry = &config["quantization"];
    else if (config.is_object() && config.contains("quantization_config") && config["quantization_config"].is_object())
        entry = &config["quantization_config"];
    if (!entry)
        return quant;
    if (entry->contains("quant_method"))
        throw SafetensorsError(Kind::badHeader,
            fmt::format("weights quantised with {} are not supported", (*entry)["quant_method"].dump()));
    quant.defaults_ = readParams(*entry, QuantParams{}, "the model");
    for (const auto& [key, value] : entry->items()) {
        if (value.is_object())
            quant.overrides_[key] = readParams(value, *quant.defaults_, key);
        else if (value.is_boolean() && !value.get<bool>())
            quant.overrides_[key] = std::nullopt;
    }
    return quant;
}

std::optional<QuantParams> AffineQuant::paramsFor(const std::string& path, bool scalesStored) const
{
    const auto it = overrides_.find(path);
    if (it != overrides_.end())
        return it->second;
    if (!scalesStored)
        return std::nullopt;
    return defaults_;
}

Linear AffineQuant::linear(const WeightSet& weights, const std::string& path, int64_t out, int64_t in) const
{
    Linear l;
    l.out = out;
    l.in = in;
    const bool scalesStored = weights.contains(path + ".scales");
    const auto params = paramsFor(path, scalesStored);
    const auto mismatch = [&](const std::string& why) {
        return SafetensorsError(Kind::shapeMismatch, fmt::format("{}: {}", path, why));
    };
    if (params) {
        if (!scalesStored && !weights.contains(path + ".weight"))
            throw SafetensorsError(Kind::missingTensor, fmt::format("the weights lack the tensor {}.weight", path));
        if (!scalesStored)
            throw SafetensorsError(Kind::missingTensor, fmt::format("the weights lack the tensor {}.scales", path));
        if (!params->bits)
            throw SafetensorsError(Kind::badHeader, fmt::format("{} is quantised but config.json gives no quantisation", path));
        if (in % params->groupSize != 0 || (in * params->bits) % 32 != 0)
            throw mismatch(fmt::format("{} inputs do not split into groups of {}", in, params->groupSize));
        l.bits = params->bits;
        l.groupSize = params->groupSize;
        l.weight = &weights.get(path + ".weight", {out, in * params->bits / 32});
        l.scales = &weights.get(path + ".scales", {out, in / params->groupSize});
        l.biases = &weights.get(path + ".biases", {out, in / params->groupSize});
        if (l.weight->dtype != SafetensorsDType::U32)
            throw mismatch(fmt::format("packed weight is {}, expected U32", l.weight->shapeText()));
        if (!isFloatType(l.scales->dtype) || !isFloatType(l.biases->dtype))
            throw mismatch("scales and biases must be floats");
    } else {
        if (!defaults_ && scalesStored)
            throw SafetensorsError(Kind::badHeader, fmt::format("{} is quantised but config.json gives no quantisation", path));
        l.weight = &weights.get(path + ".weight", {out, in});
        if (!isFloatType(l.weight->dtype))
            throw mismatch(fmt::format("weight is {}, expected floats", l.weight->shapeText()));
    }
    if (weights.contains(path + ".bias")) {
        l.bias = &weights.get(path + ".bias", {out});
        if (!isFloatType(l.bias->dtype))
            throw mismatch("bias must be floats");
    }
    return l;
}

void affineQuantizeRow(const float* row, int64_t in, QuantParams params, uint8_t* packed, float* scales, float* biases)
{
    const int64_t groups = in / params.groupSize;
    const float levels = static_cast<float>((1 << params.bits) - 1);
    std::memset(packed, 0, static_cast<size_t>(in * params.bits / 8));
    for (int64_t g = 0; g < groups; ++g) {
        const float* w = row + g * params.groupSize;
        const auto [lo, hi] = std::minmax_element(w, w + params.groupSize);
        const float s0 = std::max((*hi - *lo) / levels, 1e-7f);
        const bool fromMin = std::fabs(*lo) > std::fabs(*hi);
        const float edge = fromMin ? *lo : *hi;
        float scale = fromMin ? s0 : -s0;
        float bias = 0.0f;
        const float q0 = std::nearbyint(edge / scale);
        if (q0 != 0.0f) {
            scale = edge / q0;
            bias = edge;
        }
        scales[g] = scale;
        biases[g] = bias;
        for (int64_t e = 0; e < params.groupSize; ++e) {
            const float q = std::clamp(std::nearbyint((w[e] - bias) / scale), 0.0f, levels);
            const int64_t bit = (g * params.groupSize + e) * params.bits;
            const uint32_t code = static_cast<uint32_t>(q) << (bit % 8);
            packed[bit / 8] |= static_cast<uint8_t>(code);
            if ((bit % 8) + params.bits > 8)
                packed[bit / 8 + 1] |= static_cast<uint8_t>(code >> 8);
        }
    }
}

} // namespace vellumo::inference
