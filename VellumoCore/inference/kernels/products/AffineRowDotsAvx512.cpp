#include "inference/kernels/products/AffineRowDotsVariants.h"

#include "inference/kernels/LaneMasks.h"
#include "inference/kernels/products/Int8Grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>

namespace vellumo::inference {

namespace {

// The sum of a vector's lanes. (The masked and stored forms throughout: the plain ones trip gcc 12's
// uninitialised-value warning in its own header.)
__attribute__((target("avx512f"))) float laneSum(__m512 v)
{
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, v);
    float sum = 0;
    for (const float lane : lanes)
        sum += lane;
    return sum;
}

// The same sum by halves, for a row's dot at its end: four dependent additions where the lanes in
// turn take sixteen, which a short row's next loads would otherwise wait behind.
__attribute__((target("avx512f"))) float rowSum(__m512 v)
{
    const __m512d halves = _mm512_castps_pd(v);
    const __m256 eight = _mm256_add_ps(_mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, halves, 0)),
        _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xF, halves, 1)));
    __m128 four = _mm_add_ps(_mm256_castps256_ps128(eight), _mm256_extractf128_ps(eight, 1));
    four = _mm_add_ps(four, _mm_movehl_ps(four, four));
    return _mm_cvtss_f32(_mm_add_ss(four, _mm_movehdup_ps(four)));
}

// Sixteen inputs rounded in steps and what that left in steps of 1/kFine of one, as bytes.
__attribute__((target("avx512f"))) void storeRounded(__m512 v, __m512 inverse, int8_t* coarse, int8_t* fine)
{
    const __m512 scaled = _mm512_mul_ps(v, inverse);
    const __m512i rounded = _mm512_maskz_cvtps_epi32(0xFFFF, scaled);
    const __m512 left = _mm512_sub_ps(scaled, _mm512_maskz_cvtepi32_ps(0xFFFF, rounded));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(coarse), _mm512_maskz_cvtsepi32_epi8(0xFFFF, rounded));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(fine),
        _mm512_maskz_cvtsepi32_epi8(0xFFFF, _mm512_maskz_cvtps_epi32(0xFFFF, _mm512_mul_ps(left, _mm512_set1_ps(kFine)))));
}

// Up to sixteen spans' scales or biases as floats, the lanes past `lanes` zero: floats as they are,
// BF16 values (as the file holds them) widened by a shift, which is exact.
__attribute__((target("avx512f,avx512bw"))) __m512 spanValuesVnni(const float* values, __mmask16 lanes)
{
    return _mm512_maskz_loadu_ps(lanes, values);
}

__attribute__((target("avx512f,avx512bw,avx512vl"))) __m512 spanValuesVnni(const uint16_t* values, __mmask16 lanes)
{
    const __m256i halves = _mm256_maskz_loadu_epi16(lanes, values);
    return _mm512_castsi512_ps(_mm512_maskz_slli_epi32(0xFFFF, _mm512_maskz_cvtepu16_epi32(0xFFFF, halves), 16));
}

// Two spans (64 packed bytes) per step on VNNI dot products: lanes 0–7 hold the first span's quads,
// lanes 8–15 the second's, and each lane is scaled by its span's scale · step, which sixteen spans at
// a time are multiplied out once and handed to the lanes by a permutation. `Value` is float, or
// uint16_t for BF16 scales and biases read straight from the file (the same sums either way).
template <int N, typename Value>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) void int8DotsVnni(const uint8_t* packed, const Value* scales,
    const Value* biases, const Int8RowInputs& in, int64_t first, float* out, int64_t stride)
{
    const int64_t spans = in.spans, half = in.k / 2;
    const __m512i nibble = _mm512_set1_epi8(0x0F), two = _mm512_set1_epi32(2);
    const __m512i firstPair = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    __m512 total[N], fine[N], bias[N];
    for (int j = 0; j < N; ++j) {
        total[j] = _mm512_setzero_ps();
        fine[j] = _mm512_setzero_ps();
        bias[j] = _mm512_setzero_ps();
    }
    for (int64_t c0 = 0; c0 < spans; c0 += 16) {
        const int64_t count = std::min<int64_t>(16, spans - c0);
        const auto lanes = static_cast<__mmask16>(count == 16 ? 0xFFFF : (1u << count) - 1u);
        const __m512 s = spanValuesVnni(scales + c0, lanes), b = spanValuesVnni(biases + c0, lanes);
        __m512 factor[N];
        for (int j = 0; j < N; ++j) {
            const size_t at = static_cast<size_t>((first + j) * spans + c0);
            factor[j] = _mm512_mul_ps(s, _mm512_maskz_loadu_ps(lanes, in.steps.data() + at));
            bias[j] = _mm512_fmadd_ps(b, _mm512_maskz_loadu_ps(lanes, in.sums.data() + at), bias[j]);
        }
        __m512i pair = firstPair;
        for (int64_t c = 0; c < count; c += 2) {
            // An odd last span: the bytes past it are masked off and its partner's factor is zero.
            const auto bytesKept = static_cast<__mmask64>(count - c >= 2 ? ~0ull : 0xFFFFFFFFull);
            const int64_t at = (c0 + c) * 32;
            _mm_prefetch(reinterpret_cast<const char*>(packed + at + kPrefetchBytes), _MM_HINT_T0);
            const __m512i bytes = _mm512_maskz_loadu_epi8(bytesKept, packed + at);
            const __m512i lo = _mm512_and_si512(bytes, nibble), hi = _mm512_and_si512(_mm512_srli_epi16(bytes, 4), nibble);
            for (int j = 0; j < N; ++j) {
                const int64_t x = (first + j) * half + at;
                __m512i quads = _mm512_dpbusd_epi32(_mm512_setzero_si512(), lo, _mm512_maskz_loadu_epi8(bytesKept, in.evens.data() + x));
                quads = _mm512_dpbusd_epi32(quads, hi, _mm512_maskz_loadu_epi8(bytesKept, in.odds.data() + x));
                __m512i fineQuads = _mm512_dpbusd_epi32(_mm512_setzero_si512(), lo, _mm512_maskz_loadu_epi8(bytesKept, in.fineEvens.data() + x));
                fineQuads = _mm512_dpbusd_epi32(fineQuads, hi, _mm512_maskz_loadu_epi8(bytesKept, in.fineOdds.data() + x));
                const __m512 f = _mm512_maskz_permutexvar_ps(0xFFFF, pair, factor[j]);
                total[j] = _mm512_fmadd_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, quads), f, total[j]);
                fine[j] = _mm512_fmadd_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, fineQuads), f, fine[j]);
            }
            pair = _mm512_add_epi32(pair, two);
        }
    }
    for (int j = 0; j < N; ++j)
        out[j * stride] = rowSum(_mm512_add_ps(_mm512_fmadd_ps(fine[j], _mm512_set1_ps(1.0f / kFine), total[j]), bias[j]));
}

// Two consecutive rows against one input: the input's bytes are loaded once for both rows, and the
// two rows' dots give the processor twice the independent work between the loads it waits on (on
// one Zen 5 core the rows of a 4B model's feed-forward read 18–19 GB/s one at a time, 24–25 in pairs,
// as fast as a plain read). The same sums, span by span and in the same order, as `int8DotsVnni` takes
// for each row alone, so a row's dot does not depend on whether it had a partner.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) void int8RowPairVnni(const uint8_t* packed, const uint16_t* scales,
    const uint16_t* biases, const Int8RowInputs& in, int64_t j, float* out)
{
    const int64_t spans = in.spans, half = in.k / 2;
    const __m512i nibble = _mm512_set1_epi8(0x0F), two = _mm512_set1_epi32(2);
    const __m512i firstPair = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    const uint8_t* second = packed + half;
    const int8_t* evens = in.evens.data() + j * half;
    const int8_t* odds = in.odds.data() + j * half;
    const int8_t* fineEvens = in.fineEvens.data() + j * half;
    const int8_t* fineOdds = in.fineOdds.data() + j * half;
    __m512 total0 = _mm512_setzero_ps(), fine0 = _mm512_setzero_ps(), bias0 = _mm512_setzero_ps();
    __m512 total1 = _mm512_setzero_ps(), fine1 = _mm512_setzero_ps(), bias1 = _mm512_setzero_ps();
    for (int64_t c0 = 0; c0 < spans; c0 += 16) {
        const int64_t count = std::min<int64_t>(16, spans - c0);
        const auto lanes = static_cast<__mmask16>(count == 16 ? 0xFFFF : (1u << count) - 1u);
        const size_t at = static_cast<size_t>(j * spans + c0);
        const __m512 step = _mm512_maskz_loadu_ps(lanes, in.steps.data() + at), sum = _mm512_maskz_loadu_ps(lanes, in.sums.data() + at);
        const __m512 factor0 = _mm512_mul_ps(spanValuesVnni(scales + c0, lanes), step);
        const __m512 factor1 = _mm512_mul_ps(spanValuesVnni(scales + spans + c0, lanes), step);
        bias0 = _mm512_fmadd_ps(spanValuesVnni(biases + c0, lanes), sum, bias0);
        bias1 = _mm512_fmadd_ps(spanValuesVnni(biases + spans + c0, lanes), sum, bias1);
        __m512i pair = firstPair;
        for (int64_t c = 0; c < count; c += 2) {
            const auto bytesKept = static_cast<__mmask64>(count - c >= 2 ? ~0ull : 0xFFFFFFFFull);
            const int64_t x = (c0 + c) * 32;
            // The two rows together read 128 bytes a step out of one contiguous run.
            _mm_prefetch(reinterpret_cast<const char*>(packed + 2 * x + kPrefetchBytes), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(packed + 2 * x + 64 + kPrefetchBytes), _MM_HINT_T0);
            const __m512i e = _mm512_maskz_loadu_epi8(bytesKept, evens + x), o = _mm512_maskz_loadu_epi8(bytesKept, odds + x);
            const __m512i fe = _mm512_maskz_loadu_epi8(bytesKept, fineEvens + x), fo = _mm512_maskz_loadu_epi8(bytesKept, fineOdds + x);
            const __m512i bytes0 = _mm512_maskz_loadu_epi8(bytesKept, packed + x), bytes1 = _mm512_maskz_loadu_epi8(bytesKept, second + x);
            const __m512i lo0 = _mm512_and_si512(bytes0, nibble), hi0 = _mm512_and_si512(_mm512_srli_epi16(bytes0, 4), nibble);
            const __m512i lo1 = _mm512_and_si512(bytes1, nibble), hi1 = _mm512_and_si512(_mm512_srli_epi16(bytes1, 4), nibble);
            const __m512i q0 = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_setzero_si512(), lo0, e), hi0, o);
            const __m512i r0 = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_setzero_si512(), lo0, fe), hi0, fo);
            const __m512i q1 = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_setzero_si512(), lo1, e), hi1, o);
            const __m512i r1 = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_setzero_si512(), lo1, fe), hi1, fo);
            const __m512 f0 = _mm512_maskz_permutexvar_ps(0xFFFF, pair, factor0), f1 = _mm512_maskz_permutexvar_ps(0xFFFF, pair, factor1);
            total0 = _mm512_fmadd_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, q0), f0, total0);
            fine0 = _mm512_fmadd_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, r0), f0, fine0);
            total1 = _mm512_fmadd_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, q1), f1, total1);
            fine1 = _mm512_fmadd_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, r1), f1, fine1);
            pair = _mm512_add_epi32(pair, two);
        }
    }
    const __m512 perFine = _mm512_set1_ps(1.0f / kFine);
    out[0] = rowSum(_mm512_add_ps(_mm512_fmadd_ps(fine0, perFine, total0), bias0));
    out[1] = rowSum(_mm512_add_ps(_mm512_fmadd_ps(fine1, perFine, total1), bias1));
}

// One pair of spans of a row (its 64 packed bytes) for `N` inputs whose bytes lie at x + 256·j;
// `Whole` false: an odd last span, whose other half `bytesKept` masks off.
template <int N, bool Whole>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"), always_inline)) inline void pairOfSpansVnni(__m512i bytes, const int8_t* x,
    __m512i pair, __mmask64 bytesKept, const __m512* factor, __m512* total, __m512* fine)
{
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i lo = _mm512_and_si512(bytes, nibble), hi = _mm512_and_si512(_mm512_srli_epi16(bytes, 4), nibble);
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) {
        const int8_t* own = x + j * 256;
        __m512i e, o, fe, fo;
        if constexpr (Whole) {
            e = _mm512_loadu_si512(own);
            o = _mm512_loadu_si512(own + 64);
            fe = _mm512_loadu_si512(own + 128);
            fo = _mm512_loadu_si512(own + 192);
        } else {
            e = _mm512_maskz_loadu_epi8(bytesKept, own);
            o = _mm512_maskz_loadu_epi8(bytesKept, own + 64);
            fe = _mm512_maskz_loadu_epi8(bytesKept, own + 128);
            fo = _mm512_maskz_loadu_epi8(bytesKept, own + 192);
        }
        const __m512i quads = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_setzero_si512(), lo, e), hi, o);
        const __m512i fineQuads = _mm512_dpbusd_epi32(_mm512_dpbusd_epi32(_mm512_setzero_si512(), lo, fe), hi, fo);
        const __m512 f = _mm512_maskz_permutexvar_ps(0xFFFF, pair, factor[j]);
        total[j] = _mm512_fmadd_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, quads), f, total[j]);
        fine[j] = _mm512_fmadd_ps(_mm512_maskz_cvtepi32_ps(0xFFFF, fineQuads), f, fine[j]);
    }
}

// One block of sixteen spans (or the rest) from span c0 of one row for inputs [first, first + N), their
// sums (total, fine) carried in `sums`.
template <int N>
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) void int8InputsBlockVnni(const uint8_t* packed, const uint16_t* scales,
    const Int8RowInputs& in, int64_t first, int64_t c0, float* sums)
{
    const int64_t spans = in.spans, pairStride = in.n * 256;
    const __m512i two = _mm512_set1_epi32(2);
    __m512i pair = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    __m512 total[N], fine[N], factor[N];
    const int64_t count = std::min<int64_t>(16, spans - c0);
    const auto lanes = static_cast<__mmask16>(count == 16 ? 0xFFFF : (1u << count) - 1u);
    const __m512 s = spanValuesVnni(scales + c0, lanes);
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) {
        total[j] = _mm512_loadu_ps(sums + 32 * j);
        fine[j] = _mm512_loadu_ps(sums + 32 * j + 16);
        factor[j] = _mm512_mul_ps(s, _mm512_maskz_loadu_ps(lanes, in.steps.data() + static_cast<size_t>((first + j) * spans + c0)));
    }
    const int8_t* x = in.interleaved.data() + (c0 / 2) * pairStride + first * 256;
    for (int64_t c = 0; c + 2 <= count; c += 2, x += pairStride) {
        pairOfSpansVnni<N, true>(_mm512_loadu_si512(packed + (c0 + c) * 32), x, pair, ~0ull, factor, total, fine);
        pair = _mm512_add_epi32(pair, two);
    }
    if (count % 2) {
        constexpr auto bytesKept = static_cast<__mmask64>(0xFFFFFFFFull);
        pairOfSpansVnni<N, false>(_mm512_maskz_loadu_epi8(bytesKept, packed + (c0 + count - 1) * 32), x, pair, bytesKept, factor, total, fine);
    }
#pragma GCC unroll 8
    for (int j = 0; j < N; ++j) {
        _mm512_storeu_ps(sums + 32 * j, total[j]);
        _mm512_storeu_ps(sums + 32 * j + 16, fine[j]);
    }
}

// Input j's dot with a row from its sums: the biases' sums over the blocks, then the lanes.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) float int8InputDotVnni(const uint16_t* biases, const Int8RowInputs& in,
    int64_t j, const float* sums)
{
    const int64_t spans = in.spans;
    __m512 bias = _mm512_setzero_ps();
    for (int64_t c0 = 0; c0 < spans; c0 += 16) {
        const int64_t count = std::min<int64_t>(16, spans - c0);
        const auto lanes = static_cast<__mmask16>(count == 16 ? 0xFFFF : (1u << count) - 1u);
        bias = _mm512_fmadd_ps(spanValuesVnni(biases + c0, lanes), _mm512_maskz_loadu_ps(lanes, in.sums.data() + static_cast<size_t>(j * spans + c0)),
            bias);
    }
    return rowSum(_mm512_add_ps(_mm512_fmadd_ps(_mm512_loadu_ps(sums + 16), _mm512_set1_ps(1.0f / kFine), _mm512_loadu_ps(sums)), bias));
}

// Several inputs against a run of rows whose BF16 scales and biases are read from the file, as
// checking a drafted run of tokens asks. Taken row by row against every input, with the sums on the
// stack, an input's bytes (four for each code) came from the second-level cache for every row and the
// adds waited on stores. Here eight rows at a time go through blocks of sixteen spans, whose bytes of
// up to eight inputs (16 KiB, laid out together) stay in the first-level cache across the rows; the
// sums are in registers within a block and kept per row and input between blocks. Each input gets the
// same operations in the same order as `int8DotsVnni` (and so the pair kernel) gives it: full pairs of
// spans load their bytes unmasked (the same bytes), an odd last span goes through the masked form
// with its partner's factor zero, and the biases' sums run over the blocks in the same order, after
// the codes instead of beside them. So a verified token's dots are those of decoding it alone.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni"))) void int8InputsRunVnni(const uint8_t* packed, const uint8_t* scales,
    const uint8_t* biases, int64_t rows, const Int8RowInputs& in, float* y, int64_t stride)
{
    constexpr int64_t kGroup = 8; // inputs per pass: their sums and factors fill the registers
    // Rows that go through the blocks together: few enough that their codes read as that many
    // streams the processor follows, each a block (512 bytes) at a time, asked for a block ahead.
    constexpr int64_t kRows = 8;
    const int64_t n = in.n, half = in.k / 2, spans = in.spans;
    const size_t valueBytes = static_cast<size_t>(2 * spans);
    // Per row of the group and input its total and fine sums, 16 lanes each.
    thread_local std::vector<float> kept;
    const auto keptSize = static_cast<size_t>(kRows * n * 32);
    if (kept.size() < keptSize)
        kept.resize(keptSize);
    for (int64_t r0 = 0; r0 < rows; r0 += kRows) {
        const int64_t groupRows = std::min(kRows, rows - r0);
        std::fill(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(groupRows * n * 32), 0.0f);
        for (int64_t c0 = 0; c0 < spans; c0 += 16) {
            const bool last = c0 + 16 >= spans;
            for (int64_t i = 0; i < groupRows; ++i) {
                const int64_t r = r0 + i;
                const uint8_t* p = packed + r * half;
                // This row's next block, or the next group's row's first (a hint past the end is dropped).
                const uint8_t* next = last ? p + kRows * half : p + (c0 + 16) * 32;
                const int64_t nextBytes = (last ? std::min<int64_t>(16, spans) : std::min<int64_t>(16, spans - c0 - 16)) * 32;
                for (int64_t line = 0; line < nextBytes; line += 64)
                    _mm_prefetch(reinterpret_cast<const char*>(next + line), _MM_HINT_T0);
                const auto* rowScales = reinterpret_cast<const uint16_t*>(scales + static_cast<size_t>(r) * valueBytes);
                float* sums = kept.data() + i * n * 32;
                int64_t j = 0;
                for (; j + kGroup <= n; j += kGroup)
                    int8InputsBlockVnni<kGroup>(p, rowScales, in, j, c0, sums + 32 * j);
                switch (n - j) {
                case 7: int8InputsBlockVnni<7>(p, rowScales, in, j, c0, sums + 32 * j); break;
                case 6: int8InputsBlockVnni<6>(p, rowScales, in, j, c0, sums + 32 * j); break;
                case 5: int8InputsBlockVnni<5>(p, rowScales, in, j, c0, sums + 32 * j); break;
                case 4: int8InputsBlockVnni<4>(p, rowScales, in, j, c0, sums + 32 * j); break;
                case 3: int8InputsBlockVnni<3>(p, rowScales, in, j, c0, sums + 32 * j); break;
                case 2: int8InputsBlockVnni<2>(p, rowScales, in, j, c0, sums + 32 * j); break;
                case 1: int8InputsBlockVnni<1>(p, rowScales, in, j, c0, sums + 32 * j); break;
                default: break;
                }
                // A row done: its dots, while the next rows' blocks keep the processor busy.
                if (last) {
                    const auto* rowBiases = reinterpret_cast<const uint16_t*>(biases + static_cast<size_t>(r) * valueBytes);
                    for (int64_t k = 0; k < n; ++k)
                        y[k * stride + r] = int8InputDotVnni(rowBiases, in, k, sums + 32 * k);
                }
            }
        }
    }
}

} // namespace

// The vector form of `quantizeSpanPortable`, rounding the same way (to nearest, ties to even).
__attribute__((target("avx512f"))) void quantizeSpanAvx512(const float* x, int8_t* const* bytes, float* step, float* sum)
{
    const __m512 v0 = _mm512_loadu_ps(x), v1 = _mm512_loadu_ps(x + 16), v2 = _mm512_loadu_ps(x + 32), v3 = _mm512_loadu_ps(x + 48);
    const __m512 largest = _mm512_maskz_max_ps(0xFFFF, _mm512_maskz_max_ps(0xFFFF, _mm512_abs_ps(v0), _mm512_abs_ps(v1)),
        _mm512_maskz_max_ps(0xFFFF, _mm512_abs_ps(v2), _mm512_abs_ps(v3)));
    const Int8Grid grid = int8Grid(largest);
    const __m512 inverse = _mm512_set1_ps(grid.inverse);
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
    storeRounded(_mm512_permutex2var_ps(v0, even, v1), inverse, bytes[0], bytes[2]);
    storeRounded(_mm512_permutex2var_ps(v2, even, v3), inverse, bytes[0] + 16, bytes[2] + 16);
    storeRounded(_mm512_permutex2var_ps(v0, odd, v1), inverse, bytes[1], bytes[3]);
    storeRounded(_mm512_permutex2var_ps(v2, odd, v3), inverse, bytes[1] + 16, bytes[3] + 16);
    *step = grid.step;
    *sum = laneSum(_mm512_add_ps(_mm512_add_ps(v0, v1), _mm512_add_ps(v2, v3)));
}

void int8InputsVnni(int64_t count, const uint8_t* packed, const float* scales, const float* biases, const Int8RowInputs& in, int64_t first,
    float* out, int64_t stride)
{
    switch (count) {
    case 4: int8DotsVnni<4, float>(packed, scales, biases, in, first, out, stride); return;
    case 3: int8DotsVnni<3, float>(packed, scales, biases, in, first, out, stride); return;
    case 2: int8DotsVnni<2, float>(packed, scales, biases, in, first, out, stride); return;
    default: int8DotsVnni<1, float>(packed, scales, biases, in, first, out, stride); return;
    }
}

void int8BlockDotsVnni(const uint8_t* packed, const uint8_t* scales, const uint8_t* biases, int64_t rows, const Int8RowInputs& inputs,
    float* y, int64_t stride)
{
    if (inputs.n > 1 && !inputs.interleaved.empty()) {
        int8InputsRunVnni(packed, scales, biases, rows, inputs, y, stride);
        return;
    }
    const int64_t half = inputs.k / 2;
    const size_t valueBytes = static_cast<size_t>(2 * inputs.spans);
    // Row by row (inputs not laid out together: one at a time) while the row's codes are in the
    // nearest cache; the scales and biases, in tensors of their own, asked for as many rows ahead as
    // the codes are (a hint past the end of a tensor is dropped).
    const size_t ahead = static_cast<size_t>(kPrefetchBytes / std::max<int64_t>(half, 1) + 1) * valueBytes;
    for (int64_t r = 0; r < rows; ++r) {
        const uint8_t* s = scales + static_cast<size_t>(r) * valueBytes;
        const uint8_t* b = biases + static_cast<size_t>(r) * valueBytes;
        // One input (a generated token) takes the rows two at a time.
        const bool pair = inputs.n == 1 && r + 2 <= rows;
        const size_t asked = (pair ? 2 : 1) * valueBytes;
        for (size_t line = 0; line < asked; line += 64) {
            _mm_prefetch(reinterpret_cast<const char*>(s + ahead + line), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(b + ahead + line), _MM_HINT_T0);
        }
        _mm_prefetch(reinterpret_cast<const char*>(s + ahead + asked - 1), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(b + ahead + asked - 1), _MM_HINT_T0);
        const uint8_t* p = packed + r * half;
        const auto* rowScales = reinterpret_cast<const uint16_t*>(s);
        const auto* rowBiases = reinterpret_cast<const uint16_t*>(b);
        if (pair) {
            int8RowPairVnni(p, rowScales, rowBiases, inputs, 0, y + r);
            ++r;
            continue;
        }
        for (int64_t j = 0; j < inputs.n; ++j)
            int8DotsVnni<1, uint16_t>(p, rowScales, rowBiases, inputs, j, y + j * stride + r, stride);
    }
}

} // namespace vellumo::inference

#endif
