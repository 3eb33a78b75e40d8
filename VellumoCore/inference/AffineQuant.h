#pragma once

#include "inference/Safetensors.h"
#include "inference/ThreadPool.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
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

// y[n × out] = x[n × in] · Ŵᵀ (+ bias). Few inputs read each weight row once and dot it with every
// input, unpacking the codes in registers; many inputs go through a matrix product over the batch
// that dequantises panels of 16 rows once for all tokens. The weight is never expanded as a whole.
void linearForward(ThreadPool& pool, const float* x, int64_t n, const Linear& w, float* y);

// Which kernels the products use: the widest vector instructions the processor has (AVX-512, else
// AVX2 with FMA, checked at run time), at most AVX2, or the portable ones every processor runs.
// A processor without the asked-for instructions gets the next narrower kernels (tests check all).
// `fastest` is `best` except that products of many inputs run on the processor's tile unit (AMX)
// where it has one, else on its bfloat16 dot-product instructions (AVX-512 BF16) where it has those,
// with inputs and weights rounded to bfloat16 (8 significant bits) and float sums; the other choices
// keep float products throughout.
// `integers` is `fastest` except that, where no tile unit takes them, products of many inputs with
// quantised weights run in 8-bit integers on inputs quantised per group (see AffineQuantIntegers.h):
// twice the work per instruction of bfloat16, with inputs that keep about 7 bits of their group's
// largest magnitude instead of 8 significant bits each.
// `generation` is `fastest` except that products of up to eight inputs on 4-bit weights in groups of
// whole spans of 64 run on integer dot products, with each input rounded to int8 twice per span of 64
// (in steps of the largest magnitude / 127, then what that left in steps 254 times finer): what
// generating a token, which streams every weight once, runs fastest on.
enum class AffineKernels { best, avx2, portable, fastest, integers, generation };
void linearForward(ThreadPool& pool, const float* x, int64_t n, const Linear& w, float* y, AffineKernels kernels);

// Several products of the same inputs, y_i[n × out_i] = x · Ŵ_iᵀ; few inputs share one pass of the pool.
struct LinearOutput {
    const Linear* w = nullptr;
    float* y = nullptr;
};
void linearForward(ThreadPool& pool, const float* x, int64_t n, std::span<const LinearOutput> products,
    AffineKernels kernels = AffineKernels::best);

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
