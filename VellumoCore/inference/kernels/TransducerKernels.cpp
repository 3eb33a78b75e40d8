#include "inference/kernels/TransducerKernels.h"

#include "inference/kernels/Int8Grid.h"
#include "inference/kernels/KernelTable.h"
#include "inference/kernels/Ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vellumo::inference {

namespace {

constexpr int64_t kEncoderQ8Steps = kQuantBlock / 4; // four byte products per integer lane
constexpr int64_t kEncoderQ8StepBytes = TransducerQ8Matrix::panelRows * 4;
constexpr int64_t kEncoderQ8BlockBytes = 2 + kQuantBlock; // stored: half scale + 32 signed bytes
// Rows of x one task takes through its panels: a panel read from the second-level cache serves
// them all, and their bytes stay in the core's cache meanwhile.
constexpr int64_t kEncoderQ8RowBand = 64;

// What the tiles read and where they write.
struct EncoderQ8Tile {
    const Q8Activations* a = nullptr;
    const TransducerQ8Matrix* w = nullptr;
    const float* bias = nullptr;
    float* y = nullptr;
    TransducerEpilogue epilogue = TransducerEpilogue::none;
};

// Row `row`'s sums of one panel (16 lanes) with the bias added, as the general kernels add it.
void addBias(const EncoderQ8Tile& t, int64_t panel, float* sums)
{
    const int64_t first = panel * TransducerQ8Matrix::panelRows;
    const int64_t width = std::min(TransducerQ8Matrix::panelRows, t.w->rows() - first);
    for (int64_t c = 0; c < width; ++c)
        sums[c] = sums[c] + (t.bias ? t.bias[first + c] : 0.0f);
}

// Stores a row's sums of panel `panel` (and, for the gated unit, of its partner `gate`).
void storeSums(const EncoderQ8Tile& t, int64_t row, int64_t panel, float* sums, float* gate)
{
    const int64_t first = panel * TransducerQ8Matrix::panelRows;
    addBias(t, panel, sums);
    if (t.epilogue == TransducerEpilogue::glu) {
        const int64_t half = t.w->rows() / 2;
        addBias(t, panel + t.w->panels() / 2, gate);
        float* out = t.y + row * half + first;
        for (int64_t c = 0; c < TransducerQ8Matrix::panelRows; ++c)
            out[c] = sums[c] / (1.0f + std::exp(-gate[c]));
        return;
    }
    const int64_t m = t.w->rows();
    const int64_t width = std::min(TransducerQ8Matrix::panelRows, m - first);
    float* out = t.y + row * m + first;
    if (t.epilogue == TransducerEpilogue::silu)
        for (int64_t c = 0; c < width; ++c)
            out[c] = sums[c] / (1.0f + std::exp(-sums[c]));
    else
        std::copy_n(sums, width, out);
}

// Row `row`'s sums of one panel in plain loops.
void portableSums(const EncoderQ8Tile& t, int64_t row, int64_t panel, float* sums)
{
    const Q8Activations& a = *t.a;
    std::fill_n(sums, TransducerQ8Matrix::panelRows, 0.0f);
    for (int64_t b = 0; b < a.blocks(); ++b) {
        const int8_t* x = a.values.data() + row * a.columns + b * kQuantBlock;
        const int8_t* v = t.w->values(panel, b);
        const float* s = t.w->scales(panel, b);
        for (int64_t c = 0; c < TransducerQ8Matrix::panelRows; ++c) {
            int32_t dot = 0;
            for (int64_t q = 0; q < kEncoderQ8Steps; ++q)
                for (int64_t j = 0; j < 4; ++j)
                    dot += static_cast<int32_t>(v[q * kEncoderQ8StepBytes + c * 4 + j]) * x[q * 4 + j];
            sums[c] += static_cast<float>(dot) * s[c] * a.scales[static_cast<size_t>(row * a.blocks() + b)];
        }
    }
}

void portableRows(const EncoderQ8Tile& t, int64_t rowBegin, int64_t rowEnd, int64_t panel)
{
    float sums[TransducerQ8Matrix::panelRows], gate[TransducerQ8Matrix::panelRows];
    for (int64_t r = rowBegin; r < rowEnd; ++r) {
        portableSums(t, r, panel, sums);
        if (t.epilogue == TransducerEpilogue::glu)
            portableSums(t, r, panel + t.w->panels() / 2, gate);
        storeSums(t, r, panel, sums, gate);
    }
}

#if defined(__x86_64__)
// R rows' sums of one panel into sums[R][16]. maddubs multiplies unsigned by signed bytes: the sign
// of x moves onto the weights so that it multiplies |x| (at most 127) by a signed byte, and two such
// products never leave the 16-bit range; vpmaddwd widens the pairs into 32 bits. The loops are
// unrolled so that the sums stay in registers.
template <int R>
__attribute__((target("avx2,fma"))) void avx2Sums(const EncoderQ8Tile& t, int64_t row, int64_t panel, float (*sums)[16])
{
    const Q8Activations& a = *t.a;
    const __m256i ones = _mm256_set1_epi16(1);
    const int64_t blocks = a.blocks();
    __m256 acc[R][2];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
        acc[r][0] = acc[r][1] = _mm256_setzero_ps();
    const int8_t* rows[R];
    const float* rowScales[R];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        rows[r] = a.values.data() + (row + r) * a.columns;
        rowScales[r] = a.scales.data() + (row + r) * blocks;
    }
    for (int64_t b = 0; b < blocks; ++b) {
        __m256i dots[R][2];
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            dots[r][0] = dots[r][1] = _mm256_setzero_si256();
        const int8_t* v = t.w->values(panel, b);
#pragma GCC unroll 8
        for (int64_t q = 0; q < kEncoderQ8Steps; ++q) {
            const __m256i w0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + q * kEncoderQ8StepBytes));
            const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + q * kEncoderQ8StepBytes + 32));
#pragma GCC unroll 8
            for (int r = 0; r < R; ++r) {
                int32_t four;
                std::memcpy(&four, rows[r] + b * kQuantBlock + q * 4, 4);
                const __m256i x = _mm256_set1_epi32(four);
                const __m256i ax = _mm256_abs_epi8(x);
                dots[r][0] = _mm256_add_epi32(
                    dots[r][0], _mm256_madd_epi16(_mm256_maddubs_epi16(ax, _mm256_sign_epi8(w0, x)), ones));
                dots[r][1] = _mm256_add_epi32(
                    dots[r][1], _mm256_madd_epi16(_mm256_maddubs_epi16(ax, _mm256_sign_epi8(w1, x)), ones));
            }
        }
        const float* s = t.w->scales(panel, b);
        const __m256 s0 = _mm256_loadu_ps(s), s1 = _mm256_loadu_ps(s + 8);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const __m256 d = _mm256_set1_ps(rowScales[r][b]);
            acc[r][0] = _mm256_fmadd_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(dots[r][0]), s0), d, acc[r][0]);
            acc[r][1] = _mm256_fmadd_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(dots[r][1]), s1), d, acc[r][1]);
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        _mm256_storeu_ps(sums[r], acc[r][0]);
        _mm256_storeu_ps(sums[r] + 8, acc[r][1]);
    }
}

template <int R>
void avx2Rows(const EncoderQ8Tile& t, int64_t row, int64_t panel)
{
    float sums[R][16], gate[R][16];
    avx2Sums<R>(t, row, panel, sums);
    if (t.epilogue == TransducerEpilogue::glu)
        avx2Sums<R>(t, row, panel + t.w->panels() / 2, gate);
    for (int r = 0; r < R; ++r)
        storeSums(t, row + r, panel, sums[r], gate[r]);
}

// The same rounding as the plain loops: the block's largest magnitude, its grid, values times the
// inverse step clamped to ±127 and converted to nearest, ties to even (the default rounding, as
// std::nearbyint rounds).
__attribute__((target("avx2,fma"))) void quantizeBlockAvx2(const float* v, int8_t* q, float& scale, int32_t& sum)
{
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    __m256 x[4];
    for (int i = 0; i < 4; ++i)
        x[i] = _mm256_loadu_ps(v + 8 * i);
    const __m256 largest = _mm256_max_ps(_mm256_max_ps(_mm256_and_ps(x[0], magnitude), _mm256_and_ps(x[1], magnitude)),
        _mm256_max_ps(_mm256_and_ps(x[2], magnitude), _mm256_and_ps(x[3], magnitude)));
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, largest);
    scale = int8Grid(*std::max_element(lanes, lanes + 8)).step;
    const __m256 inverse = _mm256_set1_ps(scale > 0 ? 1.0f / scale : 0.0f);
    const __m256 low = _mm256_set1_ps(-127.0f), high = _mm256_set1_ps(127.0f);
    __m256i n[4];
    for (int i = 0; i < 4; ++i)
        n[i] = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(x[i], inverse), low), high));
    // Packing interleaves the four registers' halves by lane; the permutation puts them back in order.
    const __m256i bytes = _mm256_permutevar8x32_epi32(
        _mm256_packs_epi16(_mm256_packs_epi32(n[0], n[1]), _mm256_packs_epi32(n[2], n[3])),
        _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), bytes);
    alignas(32) int32_t partial[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(partial),
        _mm256_add_epi32(_mm256_add_epi32(n[0], n[1]), _mm256_add_epi32(n[2], n[3])));
    sum = 0;
    for (const int32_t p : partial)
        sum += p;
}
#endif

void quantizeBlockPlain(const float* v, int8_t* q, float& scale, int32_t& sum)
{
    float largest = 0;
    for (int64_t j = 0; j < kQuantBlock; ++j)
        largest = std::max(largest, std::fabs(v[j]));
    scale = int8Grid(largest).step;
    const float inverse = scale > 0 ? 1.0f / scale : 0.0f;
    sum = 0;
    for (int64_t j = 0; j < kQuantBlock; ++j) {
        const auto value = static_cast<int32_t>(std::nearbyint(std::clamp(v[j] * inverse, -127.0f, 127.0f)));
        q[j] = static_cast<int8_t>(value);
        sum += value;
    }
}

#if defined(__x86_64__)
// The residual step and the norm of one row. AVX2 without FMA: nothing may be fused that layerNorm
// rounds twice.
__attribute__((target("avx2"))) void addNormRowAvx2(
    float* x, const float* y, float factor, float* out, int64_t width, const float* g, const float* b, float eps)
{
    const int64_t whole = width / 8 * 8;
    if (y) {
        const __m256 f = _mm256_set1_ps(factor);
        for (int64_t i = 0; i < whole; i += 8)
            _mm256_storeu_ps(x + i, _mm256_add_ps(_mm256_loadu_ps(x + i), _mm256_mul_ps(f, _mm256_loadu_ps(y + i))));
        for (int64_t i = whole; i < width; ++i)
            x[i] += factor * y[i];
    }
    __m256d s0 = _mm256_setzero_pd(), s1 = _mm256_setzero_pd();
    for (int64_t i = 0; i < whole; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        s0 = _mm256_add_pd(s0, _mm256_cvtps_pd(_mm256_castps256_ps128(v)));
        s1 = _mm256_add_pd(s1, _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)));
    }
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, _mm256_add_pd(s0, s1));
    double mean = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (int64_t i = whole; i < width; ++i)
        mean += x[i];
    mean /= static_cast<double>(width);
    const __m256d m = _mm256_set1_pd(mean);
    s0 = _mm256_setzero_pd();
    s1 = _mm256_setzero_pd();
    for (int64_t i = 0; i < whole; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m256d d0 = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), m);
        const __m256d d1 = _mm256_sub_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), m);
        s0 = _mm256_add_pd(s0, _mm256_mul_pd(d0, d0));
        s1 = _mm256_add_pd(s1, _mm256_mul_pd(d1, d1));
    }
    _mm256_store_pd(lanes, _mm256_add_pd(s0, s1));
    double var = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (int64_t i = whole; i < width; ++i)
        var += (x[i] - mean) * (x[i] - mean);
    var /= static_cast<double>(width);
    const auto scale = static_cast<float>(1.0 / std::sqrt(var + eps));
    const auto mf = static_cast<float>(mean);
    const __m256 sv = _mm256_set1_ps(scale), mv = _mm256_set1_ps(mf);
    for (int64_t i = 0; i < whole; i += 8) {
        const __m256 n = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(x + i), mv), sv);
        _mm256_storeu_ps(out + i, _mm256_add_ps(_mm256_mul_ps(n, _mm256_loadu_ps(g + i)), _mm256_loadu_ps(b + i)));
    }
    for (int64_t i = whole; i < width; ++i)
        out[i] = (x[i] - mf) * scale * g[i] + b[i];
}

// The residual step as the plain loop rounds it (the product, then the sum), then layerNorm's
// AVX-512 row, in one pass over the row while it is in the first-level cache.
__attribute__((target("avx512f"))) void addNormRowAvx512(
    float* x, const float* y, float factor, float* out, int64_t width, const float* g, const float* b, float eps)
{
    if (y) {
        const int64_t whole = width / 16 * 16;
        const __m512 f = _mm512_set1_ps(factor);
        for (int64_t i = 0; i < whole; i += 16)
            _mm512_storeu_ps(x + i, _mm512_add_ps(_mm512_loadu_ps(x + i), _mm512_mul_ps(f, _mm512_loadu_ps(y + i))));
        for (int64_t i = whole; i < width; ++i)
            x[i] += factor * y[i];
    }
    layerNormRowAvx512(x, out, width, g, b, eps);
}

// The taps of output column f that fall inside the input, in the order the rows add them: each
// one's kernel values (c channels) and its input (one value on the first level, c channels above).
int convolutionTaps(const float* const below[3], int64_t inWidth, int64_t c, const float* kernel, bool firstLevel,
    int64_t f, const float* taps[9], const float* inputs[9])
{
    int count = 0;
    for (int64_t kt = 0; kt < 3; ++kt) {
        if (!below[kt])
            continue;
        for (int64_t kf = 0; kf < 3; ++kf) {
            const int64_t jf = 2 * f + kf - 1;
            if (jf < 0 || jf >= inWidth)
                continue;
            taps[count] = kernel + (kt * 3 + kf) * c;
            inputs[count++] = firstLevel ? below[kt] + jf : below[kt] + jf * c;
        }
    }
    return count;
}

// transducerConvolutionRow for c a multiple of 16 where the general routines are the AVX-512
// ones: each tap a fused multiply-add, in the order they add them, all taps of sixteen channels
// in a register.
__attribute__((target("avx512f"))) void convolutionRowAvx512(const float* const below[3], int64_t inWidth,
    int64_t outWidth, int64_t c, const float* kernel, const float* bias, bool firstLevel, float* o)
{
    const __m512 zero = _mm512_setzero_ps();
    for (int64_t f = 0; f < outWidth; ++f) {
        const float* taps[9];
        const float* inputs[9];
        const int count = convolutionTaps(below, inWidth, c, kernel, firstLevel, f, taps, inputs);
        float* out = o + f * c;
        for (int64_t ch = 0; ch < c; ch += 16) {
            __m512 acc = _mm512_loadu_ps(bias + ch);
            for (int j = 0; j < count; ++j) {
                const __m512 x = firstLevel ? _mm512_set1_ps(*inputs[j]) : _mm512_loadu_ps(inputs[j] + ch);
                acc = _mm512_fmadd_ps(_mm512_loadu_ps(taps[j] + ch), x, acc);
            }
            // As in the 256-bit rows, max(0, v) is std::max(v, 0); the all-lanes masked form for
            // GCC 12's uninitialised-value warning.
            _mm512_storeu_ps(out + ch, firstLevel ? _mm512_maskz_max_ps(0xFFFF, zero, acc) : acc);
        }
    }
}

// Products and sums rounded apart (no FMA in the target): the plain loops' numbers.
__attribute__((target("avx2"))) void depthwiseTapsAvx2(
    const float* g, const float* w, int64_t taps, int64_t d, const float* shift, float* o)
{
    int64_t c = 0;
    for (; c + 8 <= d; c += 8) {
        __m256 acc = _mm256_loadu_ps(shift + c);
        for (int64_t j = 0; j < taps; ++j)
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(w + j * d + c), _mm256_loadu_ps(g + j * d + c)));
        _mm256_storeu_ps(o + c, acc);
    }
    for (; c < d; ++c) {
        float acc = shift[c];
        for (int64_t j = 0; j < taps; ++j)
            acc += w[j * d + c] * g[j * d + c];
        o[c] = acc;
    }
}

__attribute__((target("avx2"))) void addScaledAvx2(float* o, const float* k, float x, int64_t c)
{
    const __m256 xv = _mm256_set1_ps(x);
    int64_t i = 0;
    for (; i + 8 <= c; i += 8)
        _mm256_storeu_ps(o + i, _mm256_add_ps(_mm256_loadu_ps(o + i), _mm256_mul_ps(_mm256_loadu_ps(k + i), xv)));
    for (; i < c; ++i)
        o[i] += k[i] * x;
}

__attribute__((target("avx2"))) void shiftAndScaleAvx2(float* scores, const float* shifts, float scale, int64_t n)
{
    const __m256 s = _mm256_set1_ps(scale);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(scores + i, _mm256_mul_ps(_mm256_add_ps(_mm256_loadu_ps(scores + i), _mm256_loadu_ps(shifts + i)), s));
    for (; i < n; ++i)
        scores[i] = (scores[i] + shifts[i]) * scale;
}

// max(0, v) keeps v where v is NaN or both are zero, as std::max(v, 0.0f) does; the all-lanes
// masked form for GCC 12's uninitialised-value warning.
__attribute__((target("avx512f"))) void biasReluAvx512(float* rows, int64_t count, int64_t c, const float* bias)
{
    const __m512 zero = _mm512_setzero_ps();
    for (int64_t i = 0; i < count; ++i) {
        float* row = rows + i * c;
        int64_t ch = 0;
        for (; ch + 16 <= c; ch += 16)
            _mm512_storeu_ps(row + ch,
                _mm512_maskz_max_ps(0xFFFF, zero, _mm512_add_ps(_mm512_loadu_ps(row + ch), _mm512_loadu_ps(bias + ch))));
        for (; ch < c; ++ch)
            row[ch] = std::max(row[ch] + bias[ch], 0.0f);
    }
}

__attribute__((target("avx2"))) void biasReluAvx2(float* rows, int64_t count, int64_t c, const float* bias)
{
    const __m256 zero = _mm256_setzero_ps();
    for (int64_t i = 0; i < count; ++i) {
        float* row = rows + i * c;
        int64_t ch = 0;
        for (; ch + 8 <= c; ch += 8)
            _mm256_storeu_ps(row + ch, _mm256_max_ps(zero, _mm256_add_ps(_mm256_loadu_ps(row + ch), _mm256_loadu_ps(bias + ch))));
        for (; ch < c; ++ch)
            row[ch] = std::max(row[ch] + bias[ch], 0.0f);
    }
}

// transducerConvolutionRow for c a multiple of 8: all taps of eight channels in a register.
__attribute__((target("avx2"))) void convolutionRowAvx2(const float* const below[3], int64_t inWidth, int64_t outWidth,
    int64_t c, const float* kernel, const float* bias, bool firstLevel, float* o)
{
    const __m256 zero = _mm256_setzero_ps();
    for (int64_t f = 0; f < outWidth; ++f) {
        const float* taps[9];
        const float* inputs[9];
        const int count = convolutionTaps(below, inWidth, c, kernel, firstLevel, f, taps, inputs);
        float* out = o + f * c;
        for (int64_t ch = 0; ch < c; ch += 8) {
            __m256 acc = _mm256_loadu_ps(bias + ch);
            for (int j = 0; j < count; ++j) {
                const __m256 x = firstLevel ? _mm256_broadcast_ss(inputs[j]) : _mm256_loadu_ps(inputs[j] + ch);
                acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(taps[j] + ch), x));
            }
            // max(0, v) keeps v where both are zero or v is NaN, as std::max(v, 0) does.
            _mm256_storeu_ps(out + ch, firstLevel ? _mm256_max_ps(zero, acc) : acc);
        }
    }
}
#endif

} // namespace

void transducerConvolutionRow(const float* const below[3], int64_t inWidth, int64_t outWidth, int64_t c,
    const float* kernel, const float* bias, bool firstLevel, float* o)
{
#if defined(__x86_64__)
    if (kernelTable().floatVectors == Isa::avx2 && c % 8 == 0) {
        convolutionRowAvx2(below, inWidth, outWidth, c, kernel, bias, firstLevel, o);
        return;
    }
    if (kernelTable().floatVectors == Isa::avx512 && c % 16 == 0) {
        convolutionRowAvx512(below, inWidth, outWidth, c, kernel, bias, firstLevel, o);
        return;
    }
#endif
    for (int64_t f = 0; f < outWidth; ++f)
        std::copy_n(bias, c, o + f * c);
    for (int64_t kt = 0; kt < 3; ++kt) {
        const float* src = below[kt];
        if (!src)
            continue;
        for (int64_t f = 0; f < outWidth; ++f)
            for (int64_t kf = 0; kf < 3; ++kf) {
                const int64_t jf = 2 * f + kf - 1;
                if (jf < 0 || jf >= inWidth)
                    continue;
                const float* tap = kernel + (kt * 3 + kf) * c;
                if (firstLevel)
                    transducerAddScaled(o + f * c, tap, src[jf], c);
                else
                    transducerDepthwiseTaps(src + jf * c, tap, 1, c, o + f * c, o + f * c);
            }
    }
    if (firstLevel)
        for (int64_t i = 0; i < outWidth * c; ++i)
            o[i] = std::max(o[i], 0.0f);
}

void transducerBiasRelu(float* rows, int64_t count, int64_t c, const float* bias)
{
#if defined(__x86_64__)
    if (kernelTable().floatVectors == Isa::avx512) {
        biasReluAvx512(rows, count, c, bias);
        return;
    }
    if (kernelTable().floatVectors == Isa::avx2) {
        biasReluAvx2(rows, count, c, bias);
        return;
    }
#endif
    for (int64_t i = 0; i < count; ++i)
        for (int64_t ch = 0; ch < c; ++ch)
            rows[i * c + ch] = std::max(rows[i * c + ch] + bias[ch], 0.0f);
}

void transducerShiftAndScale(float* scores, const float* shifts, float scale, int64_t n)
{
#if defined(__x86_64__)
    if (kernelTable().floatVectors != Isa::portable) {
        shiftAndScaleAvx2(scores, shifts, scale, n);
        return;
    }
#endif
    for (int64_t i = 0; i < n; ++i)
        scores[i] = (scores[i] + shifts[i]) * scale;
}

void transducerDepthwiseTaps(const float* g, const float* w, int64_t taps, int64_t d, const float* shift, float* o)
{
#if defined(__x86_64__)
    if (kernelTable().floatVectors == Isa::avx2) {
        depthwiseTapsAvx2(g, w, taps, d, shift, o);
        return;
    }
#endif
    depthwiseTaps(g, w, taps, d, shift, o);
}

void transducerAddScaled(float* o, const float* k, float x, int64_t c)
{
#if defined(__x86_64__)
    if (kernelTable().floatVectors == Isa::avx2) {
        addScaledAvx2(o, k, x, c);
        return;
    }
#endif
    addScaled(o, k, x, c);
}

void transducerAddNorm(ThreadPool& pool, float* x, const float* y, float factor, float* out, int64_t rows,
    int64_t width, const float* gamma, const float* beta, float eps)
{
#if defined(__x86_64__)
    if (kernelTable().floatVectors == Isa::avx2) {
        pool.parallelFor(rows, [&](int64_t begin, int64_t end) {
            for (int64_t r = begin; r < end; ++r)
                addNormRowAvx2(x + r * width, y ? y + r * width : nullptr, factor, out + r * width, width, gamma, beta, eps);
        });
        return;
    }
    if (kernelTable().floatVectors == Isa::avx512) {
        pool.parallelFor(rows, [&](int64_t begin, int64_t end) {
            for (int64_t r = begin; r < end; ++r)
                addNormRowAvx512(x + r * width, y ? y + r * width : nullptr, factor, out + r * width, width, gamma, beta, eps);
        });
        return;
    }
#endif
    const int64_t count = rows * width;
    if (y)
        pool.parallelFor(count, [&](int64_t begin, int64_t end) {
            for (int64_t i = begin; i < end; ++i)
                x[i] += factor * y[i];
        });
    if (out != x)
        std::copy_n(x, count, out);
    const TensorView g{DType::F32, 1, {width, 1, 1, 1}, reinterpret_cast<const uint8_t*>(gamma)};
    const TensorView b{DType::F32, 1, {width, 1, 1, 1}, reinterpret_cast<const uint8_t*>(beta)};
    layerNorm(pool, out, rows, width, g, b, eps);
}

bool transducerQ8Applies()
{
    return kernelTable().q8Products == Isa::avx2;
}

TransducerQ8Matrix::TransducerQ8Matrix(const TensorView& w)
{
    if (w.type != DType::Q8_0)
        throw std::invalid_argument("integer products need q8_0 weights, not " + std::string(dtypeName(w.type)));
    columns_ = w.ne[0];
    rows_ = w.rows();
    panels_ = (rows_ + panelRows - 1) / panelRows;
    const int64_t blocks = columns_ / kQuantBlock;
    struct Arrays {
        std::vector<int8_t> values;
        std::vector<float> scales;
    };
    auto arrays = std::make_shared<Arrays>();
    arrays->values.assign(static_cast<size_t>(panels_ * blocks * panelRows * kQuantBlock), 0);
    arrays->scales.assign(static_cast<size_t>(panels_ * blocks * panelRows), 0.0f);
    values_ = arrays->values.data();
    scales_ = arrays->scales.data();
    storage_ = arrays;
    for (int64_t o = 0; o < rows_; ++o) {
        const int64_t panel = o / panelRows, c = o % panelRows;
        const uint8_t* src = w.row(o);
        for (int64_t b = 0; b < blocks; ++b) {
            const uint8_t* block = src + b * kEncoderQ8BlockBytes;
            uint16_t half;
            std::memcpy(&half, block, 2);
            const auto base = static_cast<size_t>((panel * blocks + b) * panelRows);
            arrays->scales[base + static_cast<size_t>(c)] = halfToFloat(half);
            int8_t* dst = arrays->values.data() + base * kQuantBlock;
            // The sign trick cannot negate −128: writers of q8_0 round into [−127, 127] anyway.
            for (int64_t q = 0; q < kEncoderQ8Steps; ++q)
                for (int64_t j = 0; j < 4; ++j)
                    dst[q * kEncoderQ8StepBytes + c * 4 + j]
                        = static_cast<int8_t>(std::max<int>(static_cast<int8_t>(block[2 + q * 4 + j]), -127));
        }
    }
}

TransducerQ8Matrix::TransducerQ8Matrix(int64_t rows, int64_t columns, const int8_t* values, const float* scales,
    std::shared_ptr<const void> storage)
    : rows_(rows), columns_(columns), panels_((rows + panelRows - 1) / panelRows), storage_(std::move(storage)),
      values_(values), scales_(scales)
{
    if (columns_ % kQuantBlock != 0)
        throw std::invalid_argument("an integer layout needs whole blocks of 32 columns");
    if ((!values_ || !scales_) && rows_ * columns_ > 0)
        throw std::invalid_argument("an integer layout needs its values and scales");
}

void transducerQuantize(ThreadPool& pool, const float* x, int64_t rows, int64_t columns, Q8Activations& out)
{
    if (columns % kQuantBlock != 0)
        throw std::invalid_argument("activations must come in whole blocks of 32");
    out.rows = rows;
    out.columns = columns;
    const int64_t blocks = columns / kQuantBlock;
    out.values.resize(static_cast<size_t>(rows * columns));
    out.scales.resize(static_cast<size_t>(rows * blocks));
    out.offsets.resize(static_cast<size_t>(rows * blocks));
#if defined(__x86_64__)
    const bool vectors = kernelTable().floatVectors != Isa::portable;
#endif
    pool.parallelFor(rows * blocks, [&](int64_t begin, int64_t end) {
        for (int64_t i = begin; i < end; ++i) {
            auto& scale = out.scales[static_cast<size_t>(i)];
            int32_t sum = 0;
#if defined(__x86_64__)
            if (vectors) {
                quantizeBlockAvx2(x + i * kQuantBlock, out.values.data() + i * kQuantBlock, scale, sum);
                out.offsets[static_cast<size_t>(i)] = -128 * sum;
                continue;
            }
#endif
            quantizeBlockPlain(x + i * kQuantBlock, out.values.data() + i * kQuantBlock, scale, sum);
            out.offsets[static_cast<size_t>(i)] = -128 * sum;
        }
    });
}

void transducerQ8Product(ThreadPool& pool, const Q8Activations& x, const TransducerQ8Matrix& w, const float* bias,
    float* y, TransducerEpilogue epilogue)
{
    if (x.columns != w.columns())
        throw std::invalid_argument("activations and weights differ in length");
    const bool gated = epilogue == TransducerEpilogue::glu;
    if (gated && w.rows() % (2 * TransducerQ8Matrix::panelRows) != 0)
        throw std::invalid_argument("a gated unit needs two halves of whole panels");
    const int64_t n = x.rows;
    if (n <= 0 || w.rows() == 0)
        return;
#if defined(__x86_64__)
    const bool vectors = kernelTable().floatVectors != Isa::portable;
#endif
    const EncoderQ8Tile tile{&x, &w, bias, y, epilogue};
    // Tasks are bands of rows × pairs of panels (a panel and its partner for a gated unit), the
    // panels outermost so that neighbouring tasks share rows of x rather than weights.
    const int64_t bands = (n + kEncoderQ8RowBand - 1) / kEncoderQ8RowBand;
    const int64_t pairs = gated ? w.panels() / 2 : (w.panels() + 1) / 2;
    const int64_t panelsPerTask = gated ? 1 : 2;
    pool.parallelFor(bands * pairs, [&](int64_t begin, int64_t end) {
        for (int64_t task = begin; task < end; ++task) {
            const int64_t pair = task / bands, band = task % bands;
            const int64_t rowBegin = band * kEncoderQ8RowBand, rowEnd = std::min(n, rowBegin + kEncoderQ8RowBand);
            const int64_t panelEnd = std::min(gated ? w.panels() / 2 : w.panels(), (pair + 1) * panelsPerTask);
            for (int64_t p = pair * panelsPerTask; p < panelEnd; ++p) {
#if defined(__x86_64__)
                if (vectors) {
                    int64_t r = rowBegin;
                    for (; r + 4 <= rowEnd; r += 4)
                        avx2Rows<4>(tile, r, p);
                    switch (rowEnd - r) {
                    case 3: avx2Rows<3>(tile, r, p); break;
                    case 2: avx2Rows<2>(tile, r, p); break;
                    case 1: avx2Rows<1>(tile, r, p); break;
                    default: break;
                    }
                    continue;
                }
#endif
                portableRows(tile, rowBegin, rowEnd, p);
            }
        }
    });
}

} // namespace vellumo::inference
