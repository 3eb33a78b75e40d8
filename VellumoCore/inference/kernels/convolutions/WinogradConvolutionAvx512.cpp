// The 3×3 convolutions by Winograd's F(4×4, 3×3) on AVX-512.

#include "inference/kernels/convolutions/WinogradConvolution.h"

#include "inference/kernels/KernelTable.h"
#include "inference/kernels/LaneMasks.h"
#include "inference/kernels/Scratch.h"
#include "inference/kernels/products/AffineTileProducts.h"
#include "inference/kernels/products/MatrixProducts.h"
#include "inference/kernels/products/SplitTileProduct.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <immintrin.h>

namespace vellumo::inference {

namespace {

// m[i][t] = Σ_c u[c][i] · v[c][t] for eight output channels i and 16·N tiles t.
template <int N>
__attribute__((target("avx512f"), always_inline)) inline void winogradProduct(
    const float* u, const float* v, int64_t in, float* m, int64_t ld)
{
    __m512 acc[8][N];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
#pragma GCC unroll 3
        for (int j = 0; j < N; ++j)
            acc[i][j] = _mm512_setzero_ps();
    for (int64_t c = 0; c < in; ++c) {
        __m512 b[N];
#pragma GCC unroll 3
        for (int j = 0; j < N; ++j)
            b[j] = _mm512_loadu_ps(v + c * 16 * N + 16 * j);
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            const __m512 a = _mm512_set1_ps(u[c * 8 + i]);
#pragma GCC unroll 3
            for (int j = 0; j < N; ++j)
                acc[i][j] = _mm512_fmadd_ps(a, b[j], acc[i][j]);
        }
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
#pragma GCC unroll 3
        for (int j = 0; j < N; ++j)
            _mm512_storeu_ps(m + i * ld + 16 * j, acc[i][j]);
}

// Sixteen columns of an image row from column `at` (which may lie left of the image), zero outside it.
__attribute__((target("avx512f"), always_inline)) inline __m512 imageColumns(const float* row, int64_t w, int64_t at)
{
    if (at >= 0 && at + 16 <= w)
        return _mm512_loadu_ps(row + at);
    return _mm512_maskz_loadu_ps(__mmask16(firstLanes(w - at) & ~firstLanes(-at)), row + at);
}

// F(4×4, 3×3) on AVX-512, as the AVX2 kernels do it with sixteen tiles a vector:
// a 6×6 tile of the padded input at (4·row, 4·column) gives the 4×4 outputs from there,
//   V = Bᵀ d B, M = U ⊙ V summed over the input channels, Y = Aᵀ M A,
// with Bᵀ = [4 0 -5 0 1 0; 0 -4 -4 1 1 0; 0 4 -4 -1 1 0; 0 -2 -1 2 1 0; 0 2 -1 -2 1 0; 0 4 0 -5 0 1]
// and Aᵀ = [1 1 1 1 1 0; 0 1 -1 2 -2 0; 0 1 1 4 4 0; 0 1 -1 8 -8 1].
// A tile's columns 4t … 4t+5 of the padded row are phases 0–3 of the row split four ways at t and
// phases 0–1 at t+1 (see transformWideRun).

// Tiles go through the products 48 at a time (three vectors of 16), the last piece of a group 16
// or 32; each piece of the transformed input is stored channel after channel, so a product reads
// it in one stream.
constexpr int64_t kWidePiece = 48;
// About this many floats of transformed inputs and products at a time, so that a group stays in
// the second-level cache between its transform, its products and its output transform.
constexpr int64_t kWideGroupBudget = int64_t{1} << 17;

// Bᵀ applied to six values of sixteen tiles.
__attribute__((target("avx512f"), always_inline)) inline void wideInputTransform(
    __m512 d0, __m512 d1, __m512 d2, __m512 d3, __m512 d4, __m512 d5, __m512 (&v)[6])
{
    const __m512 two = _mm512_set1_ps(2.0f), four = _mm512_set1_ps(4.0f), five = _mm512_set1_ps(5.0f);
    const __m512 a = _mm512_fnmadd_ps(four, d2, d4), b = _mm512_fnmadd_ps(four, d1, d3);
    const __m512 c = _mm512_sub_ps(d4, d2), e = _mm512_mul_ps(two, _mm512_sub_ps(d3, d1));
    v[0] = _mm512_fmadd_ps(four, d0, _mm512_fnmadd_ps(five, d2, d4));
    v[1] = _mm512_add_ps(a, b);
    v[2] = _mm512_sub_ps(a, b);
    v[3] = _mm512_add_ps(c, e);
    v[4] = _mm512_sub_ps(c, e);
    v[5] = _mm512_fmadd_ps(four, d1, _mm512_fnmadd_ps(five, d3, d5));
}

// Aᵀ applied to six values of sixteen tiles.
__attribute__((target("avx512f"), always_inline)) inline void wideOutputTransform(
    __m512 m0, __m512 m1, __m512 m2, __m512 m3, __m512 m4, __m512 m5, __m512 (&y)[4])
{
    const __m512 s12 = _mm512_add_ps(m1, m2), d12 = _mm512_sub_ps(m1, m2);
    const __m512 s34 = _mm512_add_ps(m3, m4), d34 = _mm512_sub_ps(m3, m4);
    y[0] = _mm512_add_ps(_mm512_add_ps(m0, s12), s34);
    y[1] = _mm512_fmadd_ps(_mm512_set1_ps(2.0f), d34, d12);
    y[2] = _mm512_fmadd_ps(_mm512_set1_ps(4.0f), s34, s12);
    y[3] = _mm512_add_ps(_mm512_fmadd_ps(_mm512_set1_ps(8.0f), d34, d12), m5);
}

// Bᵀ down the columns of the six rows of a row of tiles (null: a row outside the image), for
// the 16 image columns from `at`: column transform a of each lands in `to` + 80·a.
__attribute__((target("avx512f"), always_inline)) inline void transformWideColumns(
    const float* const (&rows)[6], int64_t w, int64_t at, float* to)
{
    __m512 d[6];
#pragma GCC unroll 6
    for (int i = 0; i < 6; ++i)
        d[i] = rows[i] ? imageColumns(rows[i], w, at) : _mm512_setzero_ps();
    __m512 e[6];
    wideInputTransform(d[0], d[1], d[2], d[3], d[4], d[5], e);
#pragma GCC unroll 6
    for (int a = 0; a < 6; ++a)
        _mm512_storeu_ps(to + 80 * a, e[a]);
}

// V for `run` tiles (a multiple of 16) of one channel from tile column `first` of a row of tiles
// whose six image rows are `rows`, stored value after value `planeSize` floats apart, sixteen
// tiles at a time at place(k) for the tiles from first + k. Bᵀ runs down the image columns
// first, then those columns are split four ways in registers: a tile's columns 4t … 4t+5 (from
// image column 4t - 1) are phases 0–3 at t and phases 0–1 at t + 1, and B runs along them.
// `columns` holds the column transforms of 80 image columns: [6][80].
template <typename Place>
__attribute__((target("avx512f"))) void transformWideRun(const float* const (&rows)[6], int64_t w, int64_t first,
    int64_t run, int64_t planeSize, float* columns, const Place& place)
{
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    // Phase 0 (1) one tile on: lanes 1–15 of itself, then lane 0 (1) of the next 64 columns.
    const __m512i nextFirst = _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const __m512i nextSecond = _mm512_setr_epi32(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17);
    for (int64_t k = 0; k < run; k += 16) {
        const int64_t at = 4 * (first + k) - 1;
        // The first 16 columns are the last 16 of the previous sixteen tiles.
        if (k == 0)
            transformWideColumns(rows, w, at, columns);
        else
            for (int a = 0; a < 6; ++a)
                _mm512_storeu_ps(columns + 80 * a, _mm512_loadu_ps(columns + 80 * a + 64));
        for (int q = 1; q < 5; ++q)
            transformWideColumns(rows, w, at + 16 * q, columns + 16 * q);
        float* to = place(k);
#pragma GCC unroll 6
        for (int a = 0; a < 6; ++a) {
            const float* e = columns + 80 * a;
            const __m512 e0 = _mm512_loadu_ps(e), e1 = _mm512_loadu_ps(e + 16), e2 = _mm512_loadu_ps(e + 32),
                         e3 = _mm512_loadu_ps(e + 48), e4 = _mm512_loadu_ps(e + 64);
            const __m512 e01 = _mm512_permutex2var_ps(e0, even, e1), d01 = _mm512_permutex2var_ps(e0, odd, e1);
            const __m512 e23 = _mm512_permutex2var_ps(e2, even, e3), d23 = _mm512_permutex2var_ps(e2, odd, e3);
            const __m512 p0 = _mm512_permutex2var_ps(e01, even, e23), p1 = _mm512_permutex2var_ps(d01, even, d23);
            const __m512 p2 = _mm512_permutex2var_ps(e01, odd, e23), p3 = _mm512_permutex2var_ps(d01, odd, d23);
            __m512 v[6];
            wideInputTransform(p0, p1, p2, p3, _mm512_permutex2var_ps(p0, nextFirst, e4),
                _mm512_permutex2var_ps(p1, nextSecond, e4), v);
#pragma GCC unroll 6
            for (int b = 0; b < 6; ++b)
                _mm512_storeu_ps(to + (a * 6 + b) * planeSize, v[b]);
        }
    }
}

} // namespace

__attribute__((target("avx512f"))) void WinogradConvolution::runAvx512(const float* x, int64_t h, int64_t w, float* y,
    std::vector<float>& scratch, const ConvEpilogue& epilogue) const
{
    const int64_t tilesH = (h + 3) / 4, tilesW = (w + 3) / 4;
    // Rows of tiles padded to whole vectors of sixteen; the padding computes zeros nobody reads.
    const int64_t rowTiles = (tilesW + 15) / 16 * 16, total = tilesH * rowTiles;
    const int64_t blocks = (out_ + kRowBlock - 1) / kRowBlock, outPadded = blocks * kRowBlock;
    // Tiles of a group, counted along the rows of tiles one after the other: as many whole pieces
    // as keep its transformed inputs and products in the second-level cache, but at least as
    // many as make the weights, read once a group, cost no more than those a tile.
    const int64_t fits = kWideGroupBudget / (36 * (in_ + outPadded)) / kWidePiece * kWidePiece;
    const int64_t balance = (in_ * outPadded / (2 * (in_ + outPadded)) + kWidePiece - 1) / kWidePiece * kWidePiece;
    const int64_t group = std::min(total, std::max({kWidePiece, fits, balance}));
    // Rows of sums a whole number of kilobytes apart would share a few cache sets.
    const int64_t ldm = group + 16;
    // v: [36][pieces of tiles][in][piece width]; m: [outPadded][36][ldm]; columns: [6][80], the
    // column transforms of the 80 image columns sixteen tiles read.
    // The 36 planes of transformed inputs lie one cache line more than their size apart: planes a
    // multiple of four kilobytes apart (most channel counts give that) would put the 36 values a
    // tile's transform stores at once into the same few sets of the first-level cache.
    const int64_t planeStride = in_ * group + 16;
    float* v = growScratch(scratch, static_cast<size_t>(36 * planeStride + 36 * outPadded * ldm + 6 * 80));
    float* m = v + 36 * planeStride;
    float* columns = m + 36 * outPadded * ldm;
    const __m512i lowPairs = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i highPairs = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    // Pairs of 64-bit lanes: tiles 0–3 (4–7) of two vectors of column pairs.
    const __m512i firstQuads = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
    const __m512i secondQuads = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
    for (int64_t g0 = 0; g0 < total; g0 += group) {
        const int64_t count = std::min(group, total - g0), planeSize = in_ * count + 16;
        auto place = [&](int64_t c, int64_t t) {
            const int64_t first = t / kWidePiece * kWidePiece, width = std::min(kWidePiece, count - first);
            return first * in_ + c * width + (t - first);
        };
        for (int64_t c = 0; c < in_; ++c) {
            const float* plane = x + c * h * w;
            // The group's runs of tiles within one row of tiles each.
            for (int64_t t = g0; t < g0 + count;) {
                const int64_t row = t / rowTiles, first = t % rowTiles;
                const int64_t run = std::min(rowTiles - first, g0 + count - t);
                const float* rows[6];
                for (int i = 0; i < 6; ++i) {
                    const int64_t image = 4 * row - 1 + i;
                    rows[i] = image >= 0 && image < h ? plane + image * w : nullptr;
                }
                transformWideRun(rows, w, first, run, planeSize, columns, [&](int64_t k) { return v + place(c, t - g0 + k); });
                t += run;
            }
        }
        // Each piece of transformed inputs is read once (it stays in the first-level cache while
        // every block of output channels takes it), the weights of one of the 36 products once a
        // piece (from the second-level cache).
        for (int64_t xi = 0; xi < 36; ++xi)
            for (int64_t first = 0; first < count; first += kWidePiece) {
                const int64_t width = std::min(kWidePiece, count - first);
                const float* piece = v + xi * planeSize + first * in_;
                for (int64_t b = 0; b < blocks; ++b) {
                    const float* u = packedLarge_.data() + (xi * blocks + b) * in_ * kRowBlock;
                    float* to = m + (b * kRowBlock * 36 + xi) * ldm + first;
                    if (width == 48)
                        winogradProduct<3>(u, piece, in_, to, 36 * ldm);
                    else if (width == 32)
                        winogradProduct<2>(u, piece, in_, to, 36 * ldm);
                    else
                        winogradProduct<1>(u, piece, in_, to, 36 * ldm);
                }
            }
        // Y = Aᵀ M A, then the epilogue, sixteen tiles (64 columns) at a time; an output channel's
        // 36 products lie together.
        for (int64_t o = 0; o < out_; ++o) {
            const __m512 bias = _mm512_set1_ps(epilogue.bias ? epilogue.bias[o] : 0.0f);
            for (int64_t t = 0; t < count; t += 16) {
                const int64_t row = (g0 + t) / rowTiles, t0 = (g0 + t) % rowTiles;
                if (4 * t0 >= w)
                    continue; // padding tiles
                const float* p = m + o * 36 * ldm + t;
                __m512 s[4][6]; // Aᵀ M: rows combined, per column of the tile
#pragma GCC unroll 6
                for (int j = 0; j < 6; ++j) {
                    __m512 column[4];
                    wideOutputTransform(_mm512_loadu_ps(p + j * ldm), _mm512_loadu_ps(p + (6 + j) * ldm),
                        _mm512_loadu_ps(p + (12 + j) * ldm), _mm512_loadu_ps(p + (18 + j) * ldm),
                        _mm512_loadu_ps(p + (24 + j) * ldm), _mm512_loadu_ps(p + (30 + j) * ldm), column);
#pragma GCC unroll 4
                    for (int i = 0; i < 4; ++i)
                        s[i][j] = column[i];
                }
                const int64_t columns = std::min<int64_t>(64, w - 4 * t0);
                for (int i = 0; i < 4; ++i) {
                    const int64_t image = 4 * row + i;
                    if (image >= h)
                        break;
                    __m512 q[4];
                    wideOutputTransform(s[i][0], s[i][1], s[i][2], s[i][3], s[i][4], s[i][5], q);
                    // Column k of tile n goes to 4n + k: pairs of columns 0–1 and 2–3, then the
                    // pairs of four tiles side by side.
                    const __m512d low01 = _mm512_castps_pd(_mm512_permutex2var_ps(q[0], lowPairs, q[1]));
                    const __m512d high01 = _mm512_castps_pd(_mm512_permutex2var_ps(q[0], highPairs, q[1]));
                    const __m512d low23 = _mm512_castps_pd(_mm512_permutex2var_ps(q[2], lowPairs, q[3]));
                    const __m512d high23 = _mm512_castps_pd(_mm512_permutex2var_ps(q[2], highPairs, q[3]));
                    const __m512 out[4] = {_mm512_castpd_ps(_mm512_permutex2var_pd(low01, firstQuads, low23)),
                        _mm512_castpd_ps(_mm512_permutex2var_pd(low01, secondQuads, low23)),
                        _mm512_castpd_ps(_mm512_permutex2var_pd(high01, firstQuads, high23)),
                        _mm512_castpd_ps(_mm512_permutex2var_pd(high01, secondQuads, high23))};
                    const int64_t at = (o * h + image) * w + 4 * t0;
                    for (int k = 0; k < 4 && 16 * k < columns; ++k) {
                        const __mmask16 lanes = firstLanes(columns - 16 * k);
                        const int64_t where = at + 16 * k;
                        __m512 value = _mm512_add_ps(out[k], bias);
                        if (epilogue.residual)
                            value = _mm512_add_ps(value, _mm512_maskz_loadu_ps(lanes, epilogue.residual + where));
                        if (epilogue.rectify)
                            value = _mm512_maskz_max_ps(__mmask16(0xffff), value, _mm512_setzero_ps());
                        _mm512_mask_storeu_ps(y + where, lanes, value);
                    }
                }
            }
        }
    }
}

} // namespace vellumo::inference
