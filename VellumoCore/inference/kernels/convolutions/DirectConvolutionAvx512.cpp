// The direct convolution on AVX-512 (the only width it is written for; below it the caller unfolds).

#include "inference/kernels/convolutions/DirectConvolution.h"

#include "inference/kernels/KernelTable.h"
#include "inference/kernels/LaneMasks.h"
#include "inference/kernels/Scratch.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vellumo::inference {

#if defined(__x86_64__)

namespace {

constexpr int64_t kChannelBlock = DirectConvolution::kChannelBlock;
// Outputs of a row a vector kernel may read past the last one.
constexpr int64_t kRowSlack = 48;
// About this many floats of split input rows at a time, so that they stay in the second-level cache.
constexpr int64_t kPhaseBudget = int64_t{1} << 18;

struct DirectShape {
    int64_t oh, ow;
    // Split rows, and per row of taps (input channel c, kernel row ky, in that order) where the
    // split image row it reads starts: a row of zeros for those outside the image.
    const float* phases;
    const int64_t* rowOffset;
    int64_t tapRows;
    // Per column tap: where its inputs start in a split row.
    const int64_t* tapOffset;
};

// Eight output channels (`valid` of them real) by 16·N outputs of row y from x0, for a K×K kernel.
template <int N, int K>
__attribute__((target("avx512f"), always_inline)) inline void directBlock(const DirectShape& s, const float* w,
    int64_t valid, int64_t o0, int64_t y, int64_t x0, float* out, const ConvEpilogue& epilogue)
{
    __m512 acc[8][N];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
#pragma GCC unroll 3
        for (int j = 0; j < N; ++j)
            acc[i][j] = _mm512_setzero_ps();
    int64_t columns[K];
#pragma GCC unroll 3
    for (int kx = 0; kx < K; ++kx)
        columns[kx] = s.tapOffset[kx] + x0;
    for (int64_t q = 0; q < s.tapRows; ++q) {
        const float* row = s.phases + s.rowOffset[q];
        const float* tap = w + q * K * kChannelBlock;
#pragma GCC unroll 3
        for (int kx = 0; kx < K; ++kx) {
            const float* from = row + columns[kx];
            __m512 b[N];
#pragma GCC unroll 3
            for (int j = 0; j < N; ++j)
                b[j] = _mm512_loadu_ps(from + 16 * j);
#pragma GCC unroll 8
            for (int i = 0; i < 8; ++i) {
                const __m512 a = _mm512_set1_ps(tap[kx * kChannelBlock + i]);
#pragma GCC unroll 3
                for (int j = 0; j < N; ++j)
                    acc[i][j] = _mm512_fmadd_ps(a, b[j], acc[i][j]);
            }
        }
    }
#pragma GCC unroll 3
    for (int j = 0; j < N; ++j) {
        const __mmask16 mask = firstLanes(s.ow - x0 - 16 * j);
        for (int64_t i = 0; i < valid; ++i) {
            const int64_t o = o0 + i, at = (o * s.oh + y) * s.ow + x0 + 16 * j;
            __m512 v = acc[i][j];
            if (epilogue.bias)
                v = _mm512_add_ps(v, _mm512_set1_ps(epilogue.bias[o]));
            if (epilogue.residual)
                v = _mm512_add_ps(v, _mm512_maskz_loadu_ps(mask, epilogue.residual + at));
            if (epilogue.rectify)
                v = _mm512_maskz_max_ps(__mmask16(0xffff), v, _mm512_setzero_ps()); // the plain form warns
            _mm512_mask_storeu_ps(out + at, mask, v);
        }
    }
}

template <int K>
__attribute__((target("avx512f"))) void directRow(const DirectShape& s, const float* packed, int64_t out, int64_t y, float* to,
    const ConvEpilogue& epilogue)
{
    const int64_t blocks = (out + kChannelBlock - 1) / kChannelBlock, perBlock = s.tapRows * K * kChannelBlock;
    for (int64_t x0 = 0; x0 < s.ow;) {
        const int64_t width = s.ow - x0 > 32 ? 48 : 16;
        for (int64_t b = 0; b < blocks; ++b) {
            const int64_t valid = std::min(kChannelBlock, out - b * kChannelBlock);
            if (width == 48)
                directBlock<3, K>(s, packed + b * perBlock, valid, b * kChannelBlock, y, x0, to, epilogue);
            else
                directBlock<1, K>(s, packed + b * perBlock, valid, b * kChannelBlock, y, x0, to, epilogue);
        }
        x0 += width;
    }
}

// to[i] = from[s·i] for i < count; `left` values from `from` on lie in the row. Every second
// value of a pair of vectors when s is 2, one copy when it is 1.
__attribute__((target("avx512f"))) void splitPhase(const float* from, int64_t left, int64_t s, float* to, int64_t count)
{
    int64_t i = 0;
    if (s == 1) {
        std::copy(from, from + count, to);
        return;
    }
    if (s == 2) {
        const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
        for (; i + 16 <= count && 2 * i + 32 <= left; i += 16) {
            const __m512 lo = _mm512_loadu_ps(from + 2 * i), hi = _mm512_loadu_ps(from + 2 * i + 16);
            _mm512_storeu_ps(to + i, _mm512_permutex2var_ps(lo, evens, hi));
        }
    }
    for (; i < count; ++i)
        to[i] = from[s * i];
}

} // namespace

__attribute__((target("avx512f"))) void DirectConvolution::run(const float* x, int64_t h, int64_t w, float* y,
    std::vector<float>& scratch, const ConvEpilogue& epilogue) const
{
    const int64_t oh = outHeight(h), ow = outWidth(w);
    if (oh <= 0 || ow <= 0)
        return;
    const int64_t s = stride_;
    // Phase r of a split row holds columns s·(m - lead) + r, so that tap kx of output column x
    // reads element x + (kx - pad + s·lead) / s of phase (kx - pad + s·lead) % s.
    const int64_t lead = (pad_ + s - 1) / s;
    const int64_t phaseWidth = ow + kRowSlack + (kernel_ - 1 + s * lead) / s + 1;
    std::vector<int64_t> tapOffset(static_cast<size_t>(kernel_));
    // The phases some tap reads: a kernel narrower than its stride (a strided 1×1) skips the rest,
    // and so the rows between those it reads.
    std::vector<char> phaseRead(static_cast<size_t>(s), 0);
    for (int64_t kx = 0; kx < kernel_; ++kx) {
        const int64_t d = kx - pad_ + s * lead;
        tapOffset[static_cast<size_t>(kx)] = d % s * phaseWidth + d / s;
        phaseRead[static_cast<size_t>(d % s)] = 1;
    }
    // Output rows in groups whose input rows, split, fit the budget; one more split row of zeros
    // stands for the rows outside the image.
    const int64_t perRow = in_ * s * phaseWidth;
    const int64_t groupRows = std::clamp<int64_t>((kPhaseBudget / perRow - kernel_) / s + 1, 1, oh);
    const int64_t rows = (groupRows - 1) * s + kernel_;
    float* phases = growScratch(scratch, static_cast<size_t>((rows + 1) * perRow));
    const int64_t zeroRow = rows * perRow;
    std::fill(phases + zeroRow, phases + zeroRow + s * phaseWidth, 0.0f);
    std::vector<int64_t> rowOffset(static_cast<size_t>(in_ * kernel_));
    for (int64_t y0 = 0; y0 < oh; y0 += groupRows) {
        const int64_t count = std::min(groupRows, oh - y0);
        const int64_t firstRow = y0 * s - pad_;
        const int64_t usedRows = (count - 1) * s + kernel_;
        for (int64_t c = 0; c < in_; ++c)
            for (int64_t r = 0; r < usedRows; ++r) {
                const int64_t iy = firstRow + r;
                if (iy < 0 || iy >= h)
                    continue; // read as the row of zeros
                if (r % s >= kernel_)
                    continue; // no tap reads it
                const float* image = x + (c * h + iy) * w;
                for (int64_t p = 0; p < s; ++p) {
                    if (!phaseRead[static_cast<size_t>(p)])
                        continue;
                    float* to = phases + ((c * rows + r) * s + p) * phaseWidth;
                    // Element m holds column s·(m - lead) + p: [first, end) lie inside the image.
                    const int64_t first = std::min(phaseWidth, std::max<int64_t>(0, (s * lead - p + s - 1) / s));
                    const int64_t end = p < w ? std::clamp<int64_t>((w - 1 - p) / s + lead + 1, first, phaseWidth) : first;
                    std::fill(to, to + first, 0.0f);
                    const float* from = image + s * (first - lead) + p;
                    splitPhase(from, image + w - from, s, to + first, end - first);
                    std::fill(to + end, to + phaseWidth, 0.0f);
                }
            }
        for (int64_t yy = y0; yy < y0 + count; ++yy) {
            const int64_t top = yy * s - pad_;
            for (int64_t c = 0; c < in_; ++c)
                for (int64_t ky = 0; ky < kernel_; ++ky) {
                    const int64_t iy = top + ky;
                    rowOffset[static_cast<size_t>(c * kernel_ + ky)] =
                        iy < 0 || iy >= h ? zeroRow : (c * rows + iy - firstRow) * s * phaseWidth;
                }
            const DirectShape shape{oh, ow, phases, rowOffset.data(), in_ * kernel_, tapOffset.data()};
            if (kernel_ == 3)
                directRow<3>(shape, packed_.data(), out_, yy, y, epilogue);
            else
                directRow<1>(shape, packed_.data(), out_, yy, y, epilogue);
        }
    }
}

#else

void DirectConvolution::run(const float*, int64_t, int64_t, float*, std::vector<float>&, const ConvEpilogue&) const
{
}

#endif

} // namespace vellumo::inference
