#include "inference/AffineQuant.h"

#include "inference/Ops.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Codes of one row, `count` of them from element `first` (a multiple of 8), as floats.
void unpackCodes(const uint8_t* packed, int bits, int64_t first, int64_t count, float* dst)
{
    if (bits == 4) {
        const uint8_t* p = packed + first / 2;
        for (int64_t i = 0; i < count / 2; ++i) {
            dst[2 * i] = static_cast<float>(p[i] & 0xF);
            dst[2 * i + 1] = static_cast<float>(p[i] >> 4);
        }
        return;
    }
    if (bits == 8) {
        const uint8_t* p = packed + first;
        for (int64_t i = 0; i < count; ++i)
            dst[i] = static_cast<float>(p[i]);
        return;
    }
    // Other widths: one little-endian bit stream along the row.
    const uint32_t mask = (1u << bits) - 1;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t bit = (first + i) * bits;
        const uint8_t* p = packed + bit / 8;
        uint32_t window = p[0];
        if ((bit % 8) + bits > 8)
            window |= static_cast<uint32_t>(p[1]) << 8;
        if ((bit % 8) + bits > 16)
            window |= static_cast<uint32_t>(p[2]) << 16;
        dst[i] = static_cast<float>((window >> (bit % 8)) & mask);
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void dequantizeGroups4Avx2(const uint8_t* packed, const float* scales, const float* biases,
    int64_t groups, int64_t groupSize, float* dst)
{
    const __m256i shifts = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
    const __m256i nibble = _mm256_set1_epi32(0xF);
    for (int64_t g = 0; g < groups; ++g) {
        const __m256 s = _mm256_set1_ps(scales[g]), b = _mm256_set1_ps(biases[g]);
        for (int64_t e = 0; e < groupSize; e += 8) {
            uint32_t word;
            std::memcpy(&word, packed + (g * groupSize + e) / 2, 4);
            const __m256i codes = _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(word)), shifts), nibble);
            _mm256_storeu_ps(dst + g * groupSize + e, _mm256_fmadd_ps(_mm256_cvtepi32_ps(codes), s, b));
        }
    }
}

__attribute__((target("avx2,fma"))) void dequantizeGroups8Avx2(const uint8_t* packed, const float* scales, const float* biases,
    int64_t groups, int64_t groupSize, float* dst)
{
    for (int64_t g = 0; g < groups; ++g) {
        const __m256 s = _mm256_set1_ps(scales[g]), b = _mm256_set1_ps(biases[g]);
        for (int64_t e = 0; e < groupSize; e += 8) {
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packed + g * groupSize + e));
            const __m256i codes = _mm256_cvtepu8_epi32(bytes);
            _mm256_storeu_ps(dst + g * groupSize + e, _mm256_fmadd_ps(_mm256_cvtepi32_ps(codes), s, b));
        }
    }
}

// Dots of one 4-bit weight row with N input rows [N × k], dequantising in registers: the row is
// never written out as floats.
template <int N>
__attribute__((target("avx2,fma"))) void fusedDots4Avx2(const uint8_t* packed, const float* scales, const float* biases,
    int64_t groups, int64_t groupSize, const float* x, int64_t k, float* out, int64_t outStride)
{
    const __m256i shifts = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
    const __m256i nibble = _mm256_set1_epi32(0xF);
    __m256 acc[N];
    for (int j = 0; j < N; ++j)
        acc[j] = _mm256_setzero_ps();
    for (int64_t g = 0; g < groups; ++g) {
        const __m256 s = _mm256_set1_ps(scales[g]), b = _mm256_set1_ps(biases[g]);
        for (int64_t e = g * groupSize; e < (g + 1) * groupSize; e += 8) {
            uint32_t word;
            std::memcpy(&word, packed + e / 2, 4);
            const __m256i codes = _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int>(word)), shifts), nibble);
            const __m256 w = _mm256_fmadd_ps(_mm256_cvtepi32_ps(codes), s, b);
            for (int j = 0; j < N; ++j)
                acc[j] = _mm256_fmadd_ps(w, _mm256_loadu_ps(x + j * k + e), acc[j]);
        }
    }
    for (int j = 0; j < N; ++j) {
        __m128 h = _mm_add_ps(_mm256_castps256_ps128(acc[j]), _mm256_extractf128_ps(acc[j], 1));
        h = _mm_add_ps(h, _mm_movehl_ps(h, h));
        h = _mm_add_ss(h, _mm_movehdup_ps(h));
        out[j * outStride] = _mm_cvtss_f32(h);
    }
}

bool hasAvx2Fma()
{
    static const bool supported = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return supported;
}
#endif

constexpr int kRowSlot = 5, kTileSlot = 6, kGroupSlot = 7;
#if defined(__x86_64__)
// y[i * stride] = x_i · Ŵ[row] for the n inputs, for 4-bit weights.
void fusedRow4(const Linear& w, int64_t row, const float* x, int64_t n, float* y, int64_t stride)
{
    const int64_t groups = w.in / w.groupSize;
    auto& groupValues = scratchBuffer(kGroupSlot, static_cast<size_t>(2 * groups));
    float* s = groupValues.data();
    float* b = s + groups;
    w.scales->readFloats(row * groups, groups, s);
    w.biases->readFloats(row * groups, groups, b);
    const uint8_t* packed = w.weight->data + static_cast<size_t>(row) * static_cast<size_t>(w.in / 2);
    int64_t i = 0;
    for (; i + 4 <= n; i += 4)
        fusedDots4Avx2<4>(packed, s, b, groups, w.groupSize, x + i * w.in, w.in, y + i * stride, stride);
    switch (n - i) {
    case 3: fusedDots4Avx2<3>(packed, s, b, groups, w.groupSize, x + i * w.in, w.in, y + i * stride, stride); break;
    case 2: fusedDots4Avx2<2>(packed, s, b, groups, w.groupSize, x + i * w.in, w.in, y + i * stride, stride); break;
    case 1: fusedDots4Avx2<1>(packed, s, b, groups, w.groupSize, x + i * w.in, w.in, y + i * stride, stride); break;
    default: break;
    }
}
#endif

constexpr int64_t kFewInputRows = 8;
constexpr int64_t kTileRows = 64;

} // namespace

void Linear::dequantizeRow(int64_t row, float* dst) const
{
    if (!quantized()) {
        weight->readFloats(row * in, in, dst);
        return;
    }
    const int64_t groups = in / groupSize;
    auto& groupValues = scratchBuffer(kGroupSlot, static_cast<size_t>(2 * groups));
    float* s = groupValues.data();
    float* b = s + groups;
    scales->readFloats(row * groups, groups, s);
    biases->readFloats(row * groups, groups, b);
    const uint8_t* packed = weight->data + static_cast<size_t>(row) * static_cast<size_t>(in * bits / 8);
#if defined(__x86_64__)
    if (hasAvx2Fma() && bits == 4) {
        dequantizeGroups4Avx2(packed, s, b, groups, groupSize, dst);
        return;
    }
    if (hasAvx2Fma() && bits == 8) {
        dequantizeGroups8Avx2(packed, s, b, groups, groupSize, dst);
        return;
    }
#endif
    unpackCodes(packed, bits, 0, in, dst);
    for (int64_t g = 0; g < groups; ++g)
        for (int64_t e = g * groupSize; e < (g + 1) * groupSize; ++e)
            dst[e] = std::fma(dst[e], s[g], b[g]);
}

void linearForward(ThreadPool& pool, const float* x, int64_t n, const Linear& w, float* y)
{
    const int64_t k = w.in, m = w.out;
    std::vector<float> bias;
    if (w.bias)
        bias = w.bias->toFloats();
    if (n <= kFewInputRows) {
        // Memory bound: each weight row is read once, expanded in cache and dotted with every input.
        pool.parallelFor(m, [&](int64_t begin, int64_t end) {
            auto& row = scratchBuffer(kRowSlot, static_cast<size_t>(k));
            for (int64_t o = begin; o < end; ++o) {
#if defined(__x86_64__)
                if (w.bits == 4 && hasAvx2Fma()) {
                    fusedRow4(w, o, x, n, y + o, m);
                } else
#endif
                {
                    w.dequantizeRow(o, row.data());
                    rowDots(x, n, k, row.data(), y + o, m);
                }
                if (!bias.empty())
                    for (int64_t i = 0; i < n; ++i)
                        y[i * m + o] += bias[static_cast<size_t>(o)];
            }
        });
        return;
    }
    // Many inputs: expand a tile of rows and let one single-threaded sgemm per tile do the work.
    const int64_t tiles = (m + kTileRows - 1) / kTileRows;
    pool.parallelFor(tiles, [&](int64_t begin, int64_t end) {
        auto& tile = scratchBuffer(kTileSlot, static_cast<size_t>(kTileRows * k));
        for (int64_t t = begin; t < end; ++t) {
            const int64_t first = t * kTileRows, rows = std::min(kTileRows, m - first);
            for (int64_t r = 0; r < rows; ++r)
                w.dequantizeRow(first + r, tile.data() + r * k);
            gemm(true, n, rows, k, 1.0f, x, k, tile.data(), k, 0.0f, y + first, m);
            if (!bias.empty())
                for (int64_t i = 0; i < n; ++i)
                    for (int64_t r = 0; r < rows; ++r)
                        y[i * m + first + r] += bias[static_cast<size_t>(first + r)];
        }
    });
}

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
