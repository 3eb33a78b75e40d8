#include "inference/kernels/products/AffineIntegerProducts.h"
#include "inference/kernels/products/AffineProducts.h"
#include "inference/kernels/products/AffineRowDots.h"
#include "inference/kernels/products/AffineTileProducts.h"
#include "inference/runtime/VectorLevel.h"

#include "RandomValues.h"
#include "VectorLevelTesting.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

using namespace vellumo::inference;

namespace {

// Weights of a typical linear layer's magnitude.
std::vector<float> gaussian(size_t n, uint32_t seed, float scale = 0.05f)
{
    return vellumo::test::randomValues(n, seed, scale);
}

template <typename T>
std::vector<uint8_t> asBytes(const std::vector<T>& values)
{
    std::vector<uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

// A quantised module as the converters store it: packed U32 codes, scales and biases in `scaleType`.
void addQuantized(std::vector<SafeTensorRecord>& records, const std::string& path, const std::vector<float>& w,
    int64_t out, int64_t in, QuantParams params, SafetensorsDType scaleType = SafetensorsDType::BF16)
{
    const int64_t groups = in / params.groupSize;
    std::vector<uint8_t> packed(static_cast<size_t>(out * in * params.bits / 8));
    std::vector<float> scales(static_cast<size_t>(out * groups)), biases(scales.size());
    for (int64_t o = 0; o < out; ++o)
        affineQuantizeRow(w.data() + o * in, in, params, packed.data() + o * in * params.bits / 8,
            scales.data() + o * groups, biases.data() + o * groups);
    const auto encode = [&](const std::vector<float>& v) {
        if (scaleType == SafetensorsDType::F32)
            return asBytes(v);
        std::vector<uint16_t> h(v.size());
        for (size_t i = 0; i < v.size(); ++i)
            h[i] = scaleType == SafetensorsDType::BF16 ? floatToBf16(v[i]) : floatToHalf(v[i]);
        return asBytes(h);
    };
    records.push_back({path + ".weight", SafetensorsDType::U32, {out, in * params.bits / 32}, packed});
    records.push_back({path + ".scales", scaleType, {out, groups}, encode(scales)});
    records.push_back({path + ".biases", scaleType, {out, groups}, encode(biases)});
}

WeightSet weightsOf(const std::vector<SafeTensorRecord>& records)
{
    std::vector<SafetensorsFile> files;
    files.push_back(SafetensorsFile::parse(ModelBytes::adopt(encodeSafetensors(records)), "test.safetensors"));
    return WeightSet::fromFiles(std::move(files));
}

// Ŵ decoded the plain way, written from the storage rule and independent of the library's kernels:
// element e of a row sits in the row's little-endian bit stream at bit e·bits.
std::vector<double> plainDequantize(const WeightSet& weights, const std::string& path, int64_t out, int64_t in, QuantParams p)
{
    const SafeTensor& packed = weights.get(path + ".weight");
    const auto scales = weights.get(path + ".scales").toFloats();
    const auto biases = weights.get(path + ".biases").toFloats();
    const int64_t wordsPerRow = in * p.bits / 32;
    std::vector<double> w(static_cast<size_t>(out * in));
    for (int64_t o = 0; o < out; ++o)
        for (int64_t e = 0; e < in; ++e) {
            uint64_t code = 0;
            for (int b = 0; b < p.bits; ++b) {
                const int64_t bit = e * p.bits + b;
                uint32_t word;
                std::memcpy(&word, packed.data + 4 * (o * wordsPerRow + bit / 32), 4);
                code |= static_cast<uint64_t>((word >> (bit % 32)) & 1u) << b;
            }
            const size_t g = static_cast<size_t>(o * (in / p.groupSize) + e / p.groupSize);
            w[static_cast<size_t>(o * in + e)] = static_cast<double>(scales[g]) * static_cast<double>(code) + biases[g];
        }
    return w;
}

// How far the integer row products may be from the float product of one input and one row. They
// round the input to int8 per span of 64 with the step d = max |x| / 127 over the span, and what that
// left again in steps of d/254, which moves each input by at most d/508; the biases meet the exact
// float sums, so only the scaled codes s·code (the weight less its group's bias) see that rounding:
// |error| ≤ Σ_spans d/508 · Σ_e |s·code_e|.
double integerRoundingBound(const float* x, const double* plainRow, const float* rowBiases, int64_t in, int64_t groupSize)
{
    double bound = 0;
    for (int64_t c = 0; c < in / 64; ++c) {
        double largest = 0, scaled = 0;
        for (int64_t e = c * 64; e < (c + 1) * 64; ++e) {
            largest = std::max(largest, std::fabs(static_cast<double>(x[e])));
            scaled += std::fabs(plainRow[e] - rowBiases[e / groupSize]);
        }
        bound += largest / 127.0 / 508.0 * scaled;
    }
    return bound;
}

} // namespace

TEST(AffineQuant, FourBitCodesAreReadLowNibbleFirst)
{
    // One row of eight codes 0..7 in a single word: the least significant nibble is element 0.
    const std::vector<SafeTensorRecord> records = {
        {"m.weight", SafetensorsDType::U32, {1, 1}, asBytes(std::vector<uint32_t>{0x76543210u})},
        {"m.scales", SafetensorsDType::F32, {1, 1}, asBytes(std::vector<float>{-0.5f})},
        {"m.biases", SafetensorsDType::F32, {1, 1}, asBytes(std::vector<float>{1.0f})},
    };
    const auto weights = weightsOf(records);
    const auto quant = AffineQuant::fromConfig({{"quantization", {{"group_size", 8}, {"bits", 4}}}});
    const Linear l = quant.linear(weights, "m", 1, 8);
    std::vector<float> row(8);
    l.dequantizeRow(0, row.data());
    // Negative scales are legitimate and used as stored.
    EXPECT_EQ(row, (std::vector<float>{1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -1.5f, -2.0f, -2.5f}));
}

TEST(AffineQuant, FusedProductsMatchDequantiseThenMultiply)
{
    ThreadPool pool(3);
    struct Case {
        int bits, groupSize;
        int64_t out, in, inputs;
        SafetensorsDType scaleType;
    };
    // Few inputs take the row path, many the panel product (or the tile unit's 32 rows by 32 tokens);
    // output counts that are no multiple of the panel's 16 or 32 rows, token counts that are no
    // multiple of its 6, 12 or 32 and input spans that end inside its 256 leave partial panels.
    // Bits 0: a plain bf16 weight.
    const std::vector<Case> cases = {
        {4, 64, 37, 256, 1, SafetensorsDType::BF16},
        {4, 64, 37, 256, 8, SafetensorsDType::BF16},
        {4, 64, 37, 256, 9, SafetensorsDType::BF16},
        {4, 32, 70, 128, 33, SafetensorsDType::F16},
        {4, 128, 5, 384, 2, SafetensorsDType::F32},
        {8, 64, 37, 256, 1, SafetensorsDType::BF16},
        {8, 128, 20, 256, 17, SafetensorsDType::BF16},
        {2, 64, 9, 128, 3, SafetensorsDType::BF16},
        {3, 32, 9, 96 * 2, 3, SafetensorsDType::BF16},
        {5, 64, 9, 128, 12, SafetensorsDType::BF16},
        {6, 64, 9, 192, 1, SafetensorsDType::BF16},
        {4, 128, 70, 384, 13, SafetensorsDType::BF16},
        {4, 64, 16, 640, 64, SafetensorsDType::BF16},
        {4, 64, 96, 256, 25, SafetensorsDType::BF16},
        {4, 8, 9, 64, 3, SafetensorsDType::F32},
        {0, 0, 21, 300, 10, SafetensorsDType::BF16},
        {0, 0, 21, 300, 2, SafetensorsDType::BF16},
        {0, 0, 40, 320, 40, SafetensorsDType::BF16},
        {6, 64, 33, 192, 31, SafetensorsDType::BF16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, groups of " << c.groupSize << ", " << c.inputs << " inputs");
        const QuantParams params{c.bits, c.groupSize};
        const auto w = gaussian(static_cast<size_t>(c.out * c.in), 11u + static_cast<uint32_t>(c.bits));
        std::vector<SafeTensorRecord> records;
        std::vector<double> plain;
        if (c.bits == 0) {
            std::vector<uint16_t> halves(w.size());
            for (size_t i = 0; i < w.size(); ++i) {
                halves[i] = floatToBf16(w[i]);
                plain.push_back(bf16ToFloat(halves[i]));
            }
            records.push_back({"m.weight", SafetensorsDType::BF16, {c.out, c.in}, asBytes(halves)});
        } else {
            addQuantized(records, "m", w, c.out, c.in, params, c.scaleType);
        }
        const auto weights = weightsOf(records);
        const auto quant = c.bits == 0 ? AffineQuant()
                                       : AffineQuant::fromConfig({{"quantization", {{"group_size", c.groupSize}, {"bits", c.bits}}}});
        const Linear l = quant.linear(weights, "m", c.out, c.in);
        if (c.bits != 0) {
            plain = plainDequantize(weights, "m", c.out, c.in, params);
            // The quantiser keeps every weight within half a step of its code, except at the far end of
            // a group, where snapping the step to the edge value can leave up to one more step clamped.
            const auto scales = weights.get("m.scales").toFloats();
            for (int64_t i = 0; i < c.out * c.in; ++i) {
                const float step = std::fabs(scales[static_cast<size_t>(i / c.groupSize)]);
                ASSERT_NEAR(plain[static_cast<size_t>(i)], w[static_cast<size_t>(i)], step * 1.5 + 1e-3) << i;
            }
        }

        const auto x = gaussian(static_cast<size_t>(c.inputs * c.in), 99, 1.0f);
        const auto biases = c.bits == 0 ? std::vector<float>{} : weights.get("m.biases").toFloats();
        for (const AffineKernels kernels : {AffineKernels::generation, AffineKernels::integers, AffineKernels::fastest,
                 AffineKernels::best, AffineKernels::avx2, AffineKernels::portable}) {
            SCOPED_TRACE(testing::Message() << "kernels " << static_cast<int>(kernels));
            // On the tile unit or the bfloat16 dot products both factors are rounded to bfloat16 (unit
            // roundoff u = 2⁻⁸), so each term is off by at most (2u + u²) of its size; the float sums
            // add at most in·2⁻²⁴ of the magnitude. Elsewhere the products are float throughout.
            const bool many = (kernels == AffineKernels::fastest || kernels == AffineKernels::integers || kernels == AffineKernels::generation) && c.inputs > 8;
            const bool tiles = many && c.in % 32 == 0 && bfloat16TilesAvailable();
            const bool integers = many && !tiles && kernels == AffineKernels::integers && integerProductApplies(l);
            const bool bfloat16 = many && !tiles && !integers && c.in % 32 == 0 && bfloat16ProductsAvailable();
            // Few inputs on 4-bit weights in groups of whole spans of 64 take the integer row products
            // under `generation`.
            const bool integerRows = kernels == AffineKernels::generation && c.inputs <= 8 && c.bits == 4 && c.groupSize % 64 == 0;
            const double u = std::ldexp(1.0, -8);
            const double relative = (tiles || bfloat16 ? 2 * u + u * u + static_cast<double>(c.in) * std::ldexp(1.0, -24) : 0.0) + 1e-5;
            std::vector<float> y(static_cast<size_t>(c.inputs * c.out), -1.0f);
            linearForward(pool, x.data(), c.inputs, l, y.data(), kernels);
            for (int64_t r = 0; r < c.inputs; ++r) {
                const float* xr = x.data() + r * c.in;
                // Integer products: each input moves by at most half its group's step d = max|x| / 127,
                // so an output by Σ_e (d/2)·|Ŵ_e|. The float sums add per group the rounding of the
                // scaled dot and the bias term, and the groups' sum: at most (groups + 3)·2⁻²⁴ of
                // Σ_e |x̂_e|·(|Ŵ_e − b| + |b|), with |x̂_e| ≤ |x_e| + d/2.
                std::vector<double> step(static_cast<size_t>(c.bits == 0 ? 0 : c.in / c.groupSize));
                for (size_t g = 0; g < step.size(); ++g) {
                    double top = 0;
                    for (int64_t e = 0; e < c.groupSize; ++e)
                        top = std::max(top, std::fabs(static_cast<double>(xr[static_cast<int64_t>(g) * c.groupSize + e])));
                    step[g] = top / 127;
                }
                for (int64_t o = 0; o < c.out; ++o) {
                    double expected = 0, magnitude = 0, moved = 0, spread = 0;
                    for (int64_t e = 0; e < c.in; ++e) {
                        const double we = plain[static_cast<size_t>(o * c.in + e)];
                        const double term = static_cast<double>(xr[e]) * we;
                        expected += term;
                        magnitude += std::fabs(term);
                        if (integers) {
                            const double d = step[static_cast<size_t>(e / c.groupSize)];
                            const double b = biases[static_cast<size_t>(o * (c.in / c.groupSize) + e / c.groupSize)];
                            moved += d / 2 * std::fabs(we);
                            spread += (std::fabs(static_cast<double>(xr[e])) + d / 2) * (std::fabs(we - b) + std::fabs(b));
                        }
                    }
                    const double rounding = static_cast<double>(c.in / std::max(c.groupSize, 1) + 3) * std::ldexp(1.0, -24) * spread;
                    const double rowRounding = integerRows ? integerRoundingBound(xr, plain.data() + o * c.in,
                                                                 biases.data() + o * (c.in / c.groupSize), c.in, c.groupSize)
                                                           : 0.0;
                    ASSERT_NEAR(y[static_cast<size_t>(r * c.out + o)], expected, moved + rounding + rowRounding + relative * magnitude + 1e-6)
                        << "row " << r << " output " << o;
                }
            }
        }
    }
}

// Inputs quantised for the integer products: the group's largest magnitude becomes ±127, every input
// stays within half a step of its byte, and the sum is the step times the bytes' sum. The same at every
// vector level (the 512-bit form takes groups of a multiple of 16).
TEST(AffineQuant, InputsQuantisePerGroupToBytes)
{
    ThreadPool pool(2);
    const int64_t k = 96;
    std::vector<float> x = gaussian(static_cast<size_t>(3 * k), 21, 1.0f);
    std::fill(x.begin() + k, x.begin() + k + 32, 0.0f); // token 1's first group is empty
    x[5] = -7.5f;                                        // token 0's first group has a negative extreme
    for (const int64_t groupSize : {int64_t{32}, int64_t{48}}) {
        SCOPED_TRACE(groupSize);
        IntegerInputs widest;
        quantizeInputs(pool, x.data(), 3, k, groupSize, widest);
        const VectorLevel before = limitVectorLevel(VectorLevel::portable);
        IntegerInputs portable;
        quantizeInputs(pool, x.data(), 3, k, groupSize, portable);
        limitVectorLevel(before);
        EXPECT_EQ(widest.values, portable.values);
        EXPECT_EQ(widest.scales, portable.scales);
        EXPECT_EQ(widest.sums, portable.sums);
        const int64_t groups = k / groupSize;
        for (int64_t t = 0; t < 3; ++t)
            for (int64_t g = 0; g < groups; ++g) {
                const float d = widest.scales[static_cast<size_t>(t * groups + g)];
                int top = 0, total = 0;
                for (int64_t e = g * groupSize; e < (g + 1) * groupSize; ++e) {
                    const int i = widest.values[static_cast<size_t>(t * k + e)];
                    top = std::max(top, std::abs(i));
                    total += i;
                    EXPECT_LE(std::fabs(x[static_cast<size_t>(t * k + e)] - d * static_cast<float>(i)), d * 0.5001f) << e;
                }
                EXPECT_EQ(top, t == 1 && g == 0 && groupSize == 32 ? 0 : 127) << t << " " << g;
                EXPECT_EQ(widest.sums[static_cast<size_t>(t * groups + g)], d * static_cast<float>(total));
            }
        EXPECT_EQ(widest.values[5], -127);
    }
    IntegerInputs out;
    EXPECT_THROW(quantizeInputs(pool, x.data(), 3, k, 40, out), std::invalid_argument);
}

// Inputs rounded for the integer row products: the same bytes and steps at every vector level, each
// span's largest magnitude on ±127, and every input within step / 508 of its two roundings. A silent
// span and a span of values far below any activation (127 / largest would overflow) round to zero
// codes and a zero step; their sums stay the inputs' own.
TEST(AffineQuant, RowInputsRoundAlikeAtEveryVectorLevel)
{
    const int64_t n = 2, k = 256, spans = k / 64;
    auto x = gaussian(static_cast<size_t>(n * k), 41, 1.0f);
    std::fill(x.begin() + 64, x.begin() + 128, 0.0f);
    for (int64_t e = 128; e < 192; ++e)
        x[static_cast<size_t>(e)] = static_cast<float>(e % 3 - 1) * 1e-37f;
    x[static_cast<size_t>(k + 7)] = -9.0f;
    const auto silent = [](int64_t j, int64_t c) { return j == 0 && (c == 1 || c == 2); };

    std::vector<Int8RowInputs> levels;
    for (const VectorLevel level : vellumo::test::vectorLevelsHere()) {
        const vellumo::test::VectorLevelCeiling ceiling(level);
        quantizeRowInputs(x.data(), n, k, levels.emplace_back());
    }
    for (size_t level = 1; level < levels.size(); ++level) {
        SCOPED_TRACE(testing::Message() << "level " << level);
        EXPECT_EQ(levels[level].evens, levels[0].evens);
        EXPECT_EQ(levels[level].odds, levels[0].odds);
        EXPECT_EQ(levels[level].fineEvens, levels[0].fineEvens);
        EXPECT_EQ(levels[level].fineOdds, levels[0].fineOdds);
        EXPECT_EQ(levels[level].steps, levels[0].steps);
    }
    for (const Int8RowInputs& r : levels)
        for (int64_t j = 0; j < n; ++j)
            for (int64_t c = 0; c < spans; ++c) {
                SCOPED_TRACE(testing::Message() << "input " << j << " span " << c);
                const size_t s = static_cast<size_t>(j * spans + c);
                const float step = r.steps[s];
                EXPECT_EQ(step == 0, silent(j, c));
                int top = 0;
                double sum = 0, magnitude = 0;
                for (int64_t e = 0; e < 64; ++e) {
                    const float value = x[static_cast<size_t>(j * k + c * 64 + e)];
                    const size_t at = static_cast<size_t>(j * k / 2 + c * 32 + e / 2);
                    const int coarse = e % 2 ? r.odds[at] : r.evens[at], fine = e % 2 ? r.fineOdds[at] : r.fineEvens[at];
                    top = std::max(top, std::abs(coarse));
                    EXPECT_LE(std::abs(fine), 127) << e;
                    if (silent(j, c)) {
                        EXPECT_EQ(coarse, 0) << e;
                        EXPECT_EQ(fine, 0) << e;
                    }
                    else {
                        EXPECT_LE(std::fabs(value - step * (coarse + fine / 254.0)), step / 508.0 * 1.001) << e;
                    }
                    sum += value;
                    magnitude += std::fabs(value);
                }
                EXPECT_EQ(top, silent(j, c) ? 0 : 127);
                EXPECT_NEAR(r.sums[s], sum, 1e-6 * magnitude);
            }
    EXPECT_EQ(levels.back().odds[static_cast<size_t>(k / 2 + 3)], -127);
}

// The integer products' 512-bit, 256-bit and portable kernels round alike: the same numbers to the
// bit, for several group sizes and widths (one whose 4-bit codes end part-way through the 64 inputs
// the AVX-512 decoding spreads at a time), partial panels, token counts that are no multiple of any
// kernel's tokens per call, a lone panel whose tokens are split between threads, and several
// products sharing one pass. The extreme cases hold every code of a group but one at its largest
// and every input at the top of its grid: the largest sums the kernels add up in 16 bits, for each
// code width that has its own run of quads, and groups whose quads end inside such a run.
TEST(AffineQuant, IntegerProductsAgreeAtEveryVectorLevel)
{
    if (bfloat16TilesAvailable())
        GTEST_SKIP() << "products of many inputs run on the tile unit here";
    ThreadPool pool(3);
    struct Case {
        int bits, groupSize;
        int64_t out, in, inputs;
        bool extreme = false;
    };
    const std::vector<Case> cases = {
        {4, 64, 70, 640, 29},
        {4, 32, 33, 1088, 13},
        {4, 32, 21, 352, 14},
        {4, 128, 16, 256, 100},
        {8, 64, 37, 192, 11},
        {3, 32, 40, 96, 9},
        {6, 64, 9, 576, 23},
        {5, 56, 35, 448, 10},
        {4, 64, 40, 512, 9, true},
        {4, 40, 17, 320, 10, true},
        {5, 64, 33, 256, 11, true},
        {6, 64, 33, 256, 12, true},
    };
    // Per group one weight at the bottom of its range and the others at the top.
    const auto extremeWeights = [](int64_t rows, int64_t in, int groupSize) {
        std::vector<float> w(static_cast<size_t>(rows * in), 0.5f);
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t g = 0; g < in / groupSize; ++g)
                w[static_cast<size_t>(r * in + g * groupSize + (r + g) % groupSize)] = -0.5f;
        return w;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, groups of " << c.groupSize << ", " << c.out << " x " << c.in
                                        << (c.extreme ? ", extreme" : ""));
        std::vector<SafeTensorRecord> records;
        addQuantized(records, "a", c.extreme ? extremeWeights(c.out, c.in, c.groupSize) : gaussian(static_cast<size_t>(c.out * c.in), 31),
            c.out, c.in, {c.bits, c.groupSize});
        addQuantized(records, "b", gaussian(static_cast<size_t>(5 * c.in), 32), 5, c.in, {c.bits, c.groupSize});
        const auto weights = weightsOf(records);
        const auto quant = AffineQuant::fromConfig({{"quantization", {{"group_size", c.groupSize}, {"bits", c.bits}}}});
        const Linear a = quant.linear(weights, "a", c.out, c.in), b = quant.linear(weights, "b", 5, c.in);
        ASSERT_TRUE(integerProductApplies(a));
        const auto x = c.extreme ? std::vector<float>(static_cast<size_t>(c.inputs * c.in), 1.0f)
                                 : gaussian(static_cast<size_t>(c.inputs * c.in), 33, 1.0f);
        std::vector<std::vector<float>> results;
        for (const VectorLevel level : {VectorLevel::avx512, VectorLevel::avx2, VectorLevel::portable}) {
            const VectorLevel before = limitVectorLevel(level);
            std::vector<float> ya(static_cast<size_t>(c.inputs * c.out), -1.0f), yb(static_cast<size_t>(c.inputs * 5), -1.0f);
            const LinearOutput products[] = {{&a, ya.data()}, {&b, yb.data()}};
            linearForward(pool, x.data(), c.inputs, products, AffineKernels::integers);
            limitVectorLevel(before);
            ya.insert(ya.end(), yb.begin(), yb.end());
            results.push_back(std::move(ya));
        }
        for (size_t level = 1; level < results.size(); ++level)
            for (size_t i = 0; i < results[0].size(); ++i)
                ASSERT_EQ(results[level][i], results[0][i]) << "level " << level << " value " << i;
    }
}

// The integer row products at every vector level stay within the rounding of their inputs of the
// float product, and well inside it on average: a misplaced nibble, span factor or bias term moves
// outputs by whole weights, far beyond either.
TEST(AffineQuant, IntegerRowProductsStayWithinTheInputRounding)
{
    ThreadPool pool(3);
    struct Case {
        int64_t out, in;
        int groupSize;
        int64_t inputs;
        SafetensorsDType scaleType;
    };
    // Spans are taken two and sixteen at a time by the widest kernels: an odd count (3), counts past
    // sixteen (20, 32), groups of two spans, and input counts that are no multiple of the four taken
    // at once. BF16 scales in groups of one span are read straight from the file in runs of rows,
    // eight spans at a time: fewer than eight (3, 4), whole eights (32) and eights with an even or odd
    // rest (10, 11), in runs of sixteen rows and a shorter last run (19, 21); the VNNI kernels take
    // them sixteen spans at a time: a whole sixteen and an odd rest (27).
    const std::vector<Case> cases = {
        {18, 1728, 64, 2, SafetensorsDType::BF16},
        {37, 256, 64, 1, SafetensorsDType::BF16},
        {21, 640, 64, 5, SafetensorsDType::BF16},
        {19, 704, 64, 1, SafetensorsDType::BF16},
        {37, 192, 64, 3, SafetensorsDType::BF16},
        {9, 1280, 64, 6, SafetensorsDType::F16},
        {20, 384, 128, 5, SafetensorsDType::F32},
        {33, 2048, 64, 8, SafetensorsDType::BF16},
        {25, 1728, 64, 1, SafetensorsDType::BF16},
    };
    for (const VectorLevel level : vellumo::test::vectorLevelsHere()) {
        const vellumo::test::VectorLevelCeiling ceiling(level);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << ", " << c.out << " × " << c.in << ", groups of "
                                            << c.groupSize << ", " << c.inputs << " inputs");
            const QuantParams params{4, c.groupSize};
            std::vector<SafeTensorRecord> records;
            addQuantized(records, "m", gaussian(static_cast<size_t>(c.out * c.in), 21), c.out, c.in, params, c.scaleType);
            const auto weights = weightsOf(records);
            const Linear l = AffineQuant::fromConfig({{"quantization", {{"group_size", c.groupSize}, {"bits", 4}}}}).linear(weights, "m", c.out, c.in);
            const auto plain = plainDequantize(weights, "m", c.out, c.in, params);
            const auto biases = weights.get("m.biases").toFloats();
            auto x = gaussian(static_cast<size_t>(c.inputs * c.in), 31, 1.0f);
            // A silent span (step zero) and one span whose single large value coarsens the others.
            std::fill(x.begin(), x.begin() + 64, 0.0f);
            x[x.size() - 70] = 40.0f;
            std::vector<float> y(static_cast<size_t>(c.inputs * c.out));
            linearForward(pool, x.data(), c.inputs, l, y.data(), AffineKernels::generation);
            double errors = 0, bounds = 0;
            for (int64_t r = 0; r < c.inputs; ++r)
                for (int64_t o = 0; o < c.out; ++o) {
                    double expected = 0, magnitude = 0;
                    for (int64_t e = 0; e < c.in; ++e) {
                        const double term = static_cast<double>(x[static_cast<size_t>(r * c.in + e)]) * plain[static_cast<size_t>(o * c.in + e)];
                        expected += term;
                        magnitude += std::fabs(term);
                    }
                    const double bound = integerRoundingBound(x.data() + r * c.in, plain.data() + o * c.in,
                        biases.data() + o * (c.in / c.groupSize), c.in, c.groupSize);
                    const double error = std::fabs(y[static_cast<size_t>(r * c.out + o)] - expected);
                    ASSERT_LE(error, bound + 1e-5 * magnitude + 1e-6) << "input " << r << " output " << o;
                    errors += error;
                    bounds += bound;
                }
            // The roundings of a row's inputs fall either way and mostly cancel.
            EXPECT_LT(errors, 0.25 * bounds);
        }
    }
}

// A run of rows gives, row for row and to the bit, what each row gives alone, and each of several
// inputs what it gives alone (a verified draft's rows must be the tokens decoded one at a time): one
// input takes the rows in pairs, several go through blocks of spans in groups of rows and of eight
// inputs, so runs of odd and even length and past a group (11), spans by the sixteen and an odd rest
// (27), inputs short of, at and past a group (3, 8, 9), and rows whose scales and biases all differ,
// so that a pair or group reading its partner's values or codes shows.
TEST(AffineQuant, RowRunsMatchRowsOneAtATime)
{
    const int64_t k = 1728, spans = k / 64;
    std::mt19937 rng(77);
    for (const VectorLevel level : vellumo::test::vectorLevelsHere()) {
        const vellumo::test::VectorLevelCeiling ceiling(level);
        const Int8RowForm form = int8RowForm();
        for (const int64_t rows : {int64_t{1}, int64_t{2}, int64_t{5}, int64_t{8}, int64_t{11}}) {
            for (const int64_t n : {int64_t{1}, int64_t{3}, int64_t{8}, int64_t{9}}) {
                SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level) << ", " << rows << " rows, " << n << " inputs");
                std::vector<uint8_t> codes(static_cast<size_t>(rows * k / 2));
                for (auto& c : codes)
                    c = static_cast<uint8_t>(rng());
                std::vector<uint16_t> scales(static_cast<size_t>(rows * spans)), biases(scales.size());
                for (size_t i = 0; i < scales.size(); ++i) {
                    scales[i] = floatToBf16(0.001f * static_cast<float>(1 + i % 23));
                    biases[i] = floatToBf16(-0.01f * static_cast<float>(i % 7) + 0.002f * static_cast<float>(i / spans));
                }
                const auto x = gaussian(static_cast<size_t>(n * k), 43, 1.0f);
                Int8RowInputs inputs;
                quantizeRowInputs(x.data(), n, k, inputs);
                const auto* scaleBytes = reinterpret_cast<const uint8_t*>(scales.data());
                const auto* biasBytes = reinterpret_cast<const uint8_t*>(biases.data());
                std::vector<float> run(static_cast<size_t>(n * rows), -1.0f), alone(run.size(), -2.0f);
                int8RowBlockDots(form, codes.data(), scaleBytes, biasBytes, rows, inputs, run.data(), rows);
                for (int64_t r = 0; r < rows; ++r)
                    int8RowBlockDots(form, codes.data() + r * k / 2, scaleBytes + 2 * r * spans, biasBytes + 2 * r * spans, 1, inputs,
                        alone.data() + r, rows);
                EXPECT_EQ(run, alone);
                for (int64_t j = 0; j < n && n > 1; ++j) {
                    Int8RowInputs one;
                    quantizeRowInputs(x.data() + j * k, 1, k, one);
                    std::vector<float> single(static_cast<size_t>(rows), -3.0f);
                    int8RowBlockDots(form, codes.data(), scaleBytes, biasBytes, rows, one, single.data(), 1);
                    EXPECT_EQ(std::vector<float>(run.begin() + j * rows, run.begin() + (j + 1) * rows), single) << "input " << j;
                }
            }
        }
    }
}

// Products of one input sharing a pass give what each gives alone, for few and many inputs and a
// mix of quantised and plain weights.
TEST(AffineQuant, ProductsOfOneInputShareAPass)
{
    ThreadPool pool(3);
    const int64_t in = 128;
    std::vector<SafeTensorRecord> records;
    addQuantized(records, "a", gaussian(static_cast<size_t>(40 * in), 1), 40, in, {4, 64});
    addQuantized(records, "b", gaussian(static_cast<size_t>(3 * in), 2), 3, in, {8, 32});
    std::vector<uint16_t> plain(static_cast<size_t>(17 * in));
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = floatToBf16(0.01f * static_cast<float>(i % 13) - 0.05f);
    records.push_back({"c.weight", SafetensorsDType::BF16, {17, in}, asBytes(plain)});
    const auto weights = weightsOf(records);
    const auto quant = AffineQuant::fromConfig({{"quantization", {{"group_size", 64}, {"bits", 4}, {"b", {{"group_size", 32}, {"bits", 8}}}}}});
    const Linear a = quant.linear(weights, "a", 40, in), b = quant.linear(weights, "b", 3, in), c = quant.linear(weights, "c", 17, in);
    for (const int64_t n : {int64_t{1}, int64_t{5}, int64_t{20}}) {
        SCOPED_TRACE(n);
        const auto x = gaussian(static_cast<size_t>(n * in), 5, 1.0f);
        std::vector<float> ya(static_cast<size_t>(n * 40)), yb(static_cast<size_t>(n * 3)), yc(static_cast<size_t>(n * 17));
        const LinearOutput products[] = {{&a, ya.data()}, {&b, yb.data()}, {&c, yc.data()}};
        linearForward(pool, x.data(), n, products);
        for (const auto& [l, y] : {std::pair{&a, &ya}, std::pair{&b, &yb}, std::pair{&c, &yc}}) {
            std::vector<float> alone(y->size());
            linearForward(pool, x.data(), n, *l, alone.data());
            for (size_t i = 0; i < alone.size(); ++i)
                EXPECT_NEAR((*y)[i], alone[i], 1e-5f * (1.0f + std::fabs(alone[i]))) << i;
        }
    }
    Linear narrow = a;
    narrow.in = 64;
    narrow.out = 80;
    std::vector<float> y(80), z(40);
    const LinearOutput mismatched[] = {{&a, z.data()}, {&narrow, y.data()}};
    EXPECT_THROW(linearForward(pool, gaussian(static_cast<size_t>(in), 6).data(), 1, mismatched), std::invalid_argument);
}

TEST(AffineQuant, ConfigGivesBitsAndGroupsPerModule)
{
    const nlohmann::json config = {{"quantization",
        {{"group_size", 64}, {"bits", 4}, {"mode", "affine"},
            {"layers.0.mlp.gate", {{"group_size", 128}, {"bits", 8}}},
            {"layers.0.mlp.down", {{"bits", 6}}},
            {"layers.1.keep", false}}}};
    const auto quant = AffineQuant::fromConfig(config);
    struct Case {
        const char* path;
        bool scalesStored;
        std::optional<QuantParams> expected;
    };
    const std::vector<Case> cases = {
        {"layers.0.attn.q", true, QuantParams{4, 64}},
        {"layers.0.attn.q", false, std::nullopt},
        {"layers.0.mlp.gate", true, QuantParams{8, 128}},
        {"layers.0.mlp.down", true, QuantParams{6, 64}},
        {"layers.1.keep", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(quant.paramsFor(c.path, c.scalesStored), c.expected);
    }
    // Older files keep the same entry only under quantization_config, and omit the mode.
    const auto legacy = AffineQuant::fromConfig({{"quantization_config", {{"group_size", 32}, {"bits", 8}}}});
    EXPECT_EQ(legacy.defaults(), (QuantParams{8, 32}));
    EXPECT_FALSE(AffineQuant::fromConfig({{"hidden_size", 8}}).defaults());

    const std::vector<nlohmann::json> refused = {
        {{"quantization", {{"group_size", 64}, {"bits", 4}, {"mode", "mxfp4"}}}},
        {{"quantization", {{"group_size", 64}, {"bits", 7}}}},
        {{"quantization", {{"group_size", 0}, {"bits", 4}}}},
        {{"quantization_config", {{"quant_method", "gptq"}, {"bits", 4}}}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.dump());
        EXPECT_THROW(AffineQuant::fromConfig(c), SafetensorsError);
    }
}

TEST(AffineQuant, PerModuleOverridesDecideTheProduct)
{
    // The same shapes at 4 bits/g64 and 8 bits/g128 both fit the stored sizes of the other
    // reading only by accident; here the config's override must be the one used.
    ThreadPool pool(2);
    const int64_t out = 6, in = 256;
    const auto w = gaussian(static_cast<size_t>(out * in), 5);
    std::vector<SafeTensorRecord> records;
    addQuantized(records, "a", w, out, in, {4, 64});
    addQuantized(records, "b", w, out, in, {8, 128});
    records.push_back({"c.weight", SafetensorsDType::BF16, {out, in}, {}});
    std::vector<uint16_t> plainBf(w.size());
    for (size_t i = 0; i < w.size(); ++i)
        plainBf[i] = floatToBf16(w[i]);
    records.back().data = asBytes(plainBf);
    records.push_back({"c.bias", SafetensorsDType::F32, {out}, asBytes(std::vector<float>{1, 2, 3, 4, 5, 6})});
    const auto weights = weightsOf(records);
    const auto quant = AffineQuant::fromConfig({{"quantization", {{"group_size", 64}, {"bits", 4}, {"b", {{"group_size", 128}, {"bits", 8}}}}}});

    const auto x = gaussian(static_cast<size_t>(in), 8, 1.0f);
    for (const char* path : {"a", "b", "c"}) {
        SCOPED_TRACE(path);
        const Linear l = quant.linear(weights, path, out, in);
        std::vector<float> y(static_cast<size_t>(out));
        linearForward(pool, x.data(), 1, l, y.data());
        for (int64_t o = 0; o < out; ++o) {
            double exact = std::string(path) == "c" ? static_cast<double>(o + 1) : 0.0;
            for (int64_t e = 0; e < in; ++e)
                exact += static_cast<double>(x[static_cast<size_t>(e)]) * w[static_cast<size_t>(o * in + e)];
            // 8 bits come much closer to the float weights than 4 bits do.
            const double tolerance = std::string(path) == "a" ? 0.15 : 0.02;
            EXPECT_NEAR(y[static_cast<size_t>(o)], exact, tolerance) << o;
        }
    }
}

TEST(AffineQuant, RefusesModulesThatDisagreeWithTheConfig)
{
    using K = SafetensorsError::Kind;
    const int64_t out = 4, in = 64;
    const auto w = gaussian(static_cast<size_t>(out * in), 3);
    std::vector<SafeTensorRecord> records;
    addQuantized(records, "q4", w, out, in, {4, 64});
    records.push_back({"u32plain.weight", SafetensorsDType::U32, {out, in}, std::vector<uint8_t>(static_cast<size_t>(out * in * 4))});
    records.push_back({"noscales.weight", SafetensorsDType::U32, {out, 8}, std::vector<uint8_t>(static_cast<size_t>(out * 32))});
    const auto weights = weightsOf(records);
    const auto quant = AffineQuant::fromConfig({{"quantization", {{"group_size", 64}, {"bits", 4}, {"noscales", {{"bits", 4}}}}}});
    struct Case {
        const char* what;
        std::function<void()> load;
        K kind;
    };
    const std::vector<Case> cases = {
        {"wider than stored", [&] { quant.linear(weights, "q4", out, 128); }, K::shapeMismatch},
        {"more outputs than stored", [&] { quant.linear(weights, "q4", out + 1, in); }, K::shapeMismatch},
        {"read with 8 bits", [&] { AffineQuant::fromConfig({{"quantization", {{"group_size", 64}, {"bits", 8}}}}).linear(weights, "q4", out, in); }, K::shapeMismatch},
        {"a plain weight of integers", [&] { quant.linear(weights, "u32plain", out, in); }, K::shapeMismatch},
        {"quantised without scales", [&] { quant.linear(weights, "noscales", out, in); }, K::missingTensor},
        {"absent", [&] { quant.linear(weights, "nothing", out, in); }, K::missingTensor},
        {"scales but no quantisation entry", [&] { AffineQuant().linear(weights, "q4", out, in); }, K::badHeader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            c.load();
            ADD_FAILURE() << "accepted";
        } catch (const SafetensorsError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
        }
    }
}
