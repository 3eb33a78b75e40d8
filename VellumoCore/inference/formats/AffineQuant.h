#pragma once

#include "inference/formats/Safetensors.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vellumo::inference {

struct QuantParams {
    int bits = 4;
    int groupSize = 64;
    bool operator==(const QuantParams&) const = default;
};

// A linear layer's weight Ŵ [out × in], either affine-quantised (codes packed little-endian, bit
// stream order, into U32 words; per group of `groupSize` inputs Ŵ = scale · code + bias) or plain
// floats. Views into the mapped weights: nothing is copied.
struct Linear {
    int64_t out = 0;
    int64_t in = 0;
    int bits = 0; // 0: plain float weight
    int groupSize = 0;
    const SafeTensor* weight = nullptr;
    const SafeTensor* scales = nullptr;
    const SafeTensor* biases = nullptr;
    const SafeTensor* bias = nullptr; // optional additive bias [out]

    bool quantized() const { return bits != 0; }
    // Row `row` of Ŵ as `in` floats (an embedding lookup is this for the token's row).
    void dequantizeRow(int64_t row, float* dst) const;
};

// How a model folder's config.json says its weights are quantised: default bits and group size and
// per-module overrides ("quantization", else "quantization_config").
class AffineQuant {
public:
    // No quantisation entry: every weight must be plain.
    AffineQuant() = default;
    static AffineQuant fromConfig(const nlohmann::json& config);

    const std::optional<QuantParams>& defaults() const { return defaults_; }
    // The parameters of the module at `path` if it is quantised; nullopt if the config leaves it plain
    // or has no entry for it and no scales are stored. Stored scales decide, the config gives the numbers.
    std::optional<QuantParams> paramsFor(const std::string& path, bool scalesStored) const;

    // The linear module at `path` ("<path>.weight", "<path>.scales", "<path>.biases", optional
    // "<path>.bias") with logical shape [out × in]; `shapeMismatch` when a stored tensor disagrees.
    Linear linear(const WeightSet& weights, const std::string& path, int64_t out, int64_t in) const;

private:
    std::optional<QuantParams> defaults_;
    std::map<std::string, std::optional<QuantParams>> overrides_;
};

// Quantises a float row [in] with the same rounding as the converters (tests and fixtures): codes
// into `packed` (in·bits/8 bytes), scale and bias per group into `scales`/`biases`.
void affineQuantizeRow(const float* row, int64_t in, QuantParams params, uint8_t* packed, float* scales, float* biases);

} // namespace vellumo::inference
