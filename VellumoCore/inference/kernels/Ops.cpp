#include "inference/kernels/Ops.h"

#include "inference/kernels/HalfKernels.h"
#include "inference/kernels/KernelTable.h"
#include "inference/kernels/LaneMasks.h"
#include "inference/kernels/RowConversions.h"
#include "inference/kernels/VectorExp.h"
#include "inference/runtime/CpuFeatures.h"

#include <algorithm>
#include <blis.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vellumo::inference {

namespace {

float dotGeneric(const float* a, const float* b, int64_t n)
{
    float s[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j)
            s[j] += a[i + j] * b[i + j];
    float total = ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
    for (; i < n; ++i)
        total += a[i] * b[i];
    return total;
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) float dotAvx2(const float* a, const float* b, int64_t n)
{
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps(), s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), s2);
        s3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), s3);
    }
    for (; i + 8 <= n; i += 8)
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
    const __m256 s = _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3));
    __m128 h = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    h = _mm_add_ps(h, _mm_movehl_ps(h, h));
    h = _mm_add_ss(h, _mm_movehdup_ps(h));
    float total = _mm_cvtss_f32(h);
    for (; i < n; ++i)
        total += a[i] * b[i];
    return total;
}

bool hasAvx2()
{
    return kernelTable().floatVectors != Isa::portable;
}
#endif

float dot(const float* a, const float* b, int64_t n)
{
#if defined(__x86_64__)
    if (hasAvx2())
        return dotAvx2(a, b, n);
#endif
    return dotGeneric(a, b, n);
}

#if defined(__x86_64__)
// The kernels' short loops over rows, inputs and lanes are unrolled by hand: at -O2 gcc leaves
// them rolled and keeps the sums in memory instead of registers.

// Dots of one weight row with N input rows: the weight is loaded once for all of them.
template <int N>
__attribute__((target("avx2,fma"))) void rowDotsAvx2(const float* x, int64_t k, const float* w, float* out, int64_t outStride)
{
    __m256 acc[N];
    #pragma GCC unroll 16
    for (int j = 0; j < N; ++j)
        acc[j] = _mm256_setzero_ps();
    int64_t e = 0;
    for (; e + 8 <= k; e += 8) {
        const __m256 wv = _mm256_loadu_ps(w + e);
        #pragma GCC unroll 16
        for (int j = 0; j < N; ++j)
            acc[j] = _mm256_fmadd_ps(_mm256_loadu_ps(x + j * k + e), wv, acc[j]);
    }
    #pragma GCC unroll 16
    for (int j = 0; j < N; ++j) {
        __m128 h = _mm_add_ps(_mm256_castps256_ps128(acc[j]), _mm256_extractf128_ps(acc[j], 1));
        h = _mm_add_ps(h, _mm_movehl_ps(h, h));
        h = _mm_add_ss(h, _mm_movehdup_ps(h));
        float total = _mm_cvtss_f32(h);
        for (int64_t t = e; t < k; ++t)
            total += x[j * k + t] * w[t];
        out[j * outStride] = total;
    }
}

// The sum of sixteen lanes by halves: a chain of a few additions rather than sixteen (a row's
// dots are short, so the sums at their ends are a good part of the work). Written out because
// gcc 12's reduction and extraction intrinsics trip its uninitialised-value warning.
__attribute__((target("avx512f"))) inline float sum16(__m512 v)
{
    const __m256 s = _mm256_add_ps(
        _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xf, _mm512_castps_pd(v), 0)),
        _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xf, _mm512_castps_pd(v), 1)));
    __m128 h = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    h = _mm_add_ps(h, _mm_movehl_ps(h, h));
    h = _mm_add_ss(h, _mm_movehdup_ps(h));
    return _mm_cvtss_f32(h);
}

template <int N>
__attribute__((target("avx512f"))) void rowDotsAvx512(const float* x, int64_t k, const float* w, float* out, int64_t outStride)
{
    __m512 acc[N];
    #pragma GCC unroll 16
    for (int j = 0; j < N; ++j)
        acc[j] = _mm512_setzero_ps();
    int64_t e = 0;
    for (; e + 16 <= k; e += 16) {
        const __m512 wv = _mm512_loadu_ps(w + e);
        #pragma GCC unroll 16
        for (int j = 0; j < N; ++j)
            acc[j] = _mm512_fmadd_ps(_mm512_loadu_ps(x + j * k + e), wv, acc[j]);
    }
    #pragma GCC unroll 16
    for (int j = 0; j < N; ++j) {
        float total = sum16(acc[j]);
        for (int64_t t = e; t < k; ++t)
            total += x[j * k + t] * w[t];
        out[j * outStride] = total;
    }
}

bool hasAvx512()
{
    return kernelTable().floatVectors == Isa::avx512;
}

template <int N>
void rowDotsFixed(const float* x, int64_t k, const float* w, float* out, int64_t outStride)
{
    if (hasAvx512())
        rowDotsAvx512<N>(x, k, w, out, outStride);
    else
        rowDotsAvx2<N>(x, k, w, out, outStride);
}
#endif

#if defined(__x86_64__)
// Dots of R consecutive half-precision weight rows with N input rows, converting the weights in
// registers: the decoder's products are bound by reading weights, so each is touched once.
template <int N, int R>
__attribute__((target("avx512f"))) void halfRowDotsAvx512(
    const float* x, int64_t k, const uint8_t* w, size_t wStride, float* out, int64_t outStride)
{
    __m512 acc[R][N];
    #pragma GCC unroll 16
    for (int r = 0; r < R; ++r)
        #pragma GCC unroll 16
        for (int j = 0; j < N; ++j)
            acc[r][j] = _mm512_setzero_ps();
    for (int64_t e = 0; e < k; e += 16) {
        // Rows are short streams the hardware prefetcher barely ramps up on: fetch the next
        // group's rows while this one is summed (a line holds 32 halves).
        if (e % 32 == 0) {
            #pragma GCC unroll 16
            for (int r = 0; r < R; ++r)
                _mm_prefetch(reinterpret_cast<const char*>(w + (R + r) * wStride + 2 * e), _MM_HINT_T0);
        }
        __m512 wv[R];
        #pragma GCC unroll 16
        for (int r = 0; r < R; ++r)
            wv[r] = loadHalves16(reinterpret_cast<const uint16_t*>(w + r * wStride + 2 * e));
        #pragma GCC unroll 16
        for (int j = 0; j < N; ++j) {
            const __m512 xv = _mm512_loadu_ps(x + j * k + e);
            #pragma GCC unroll 16
            for (int r = 0; r < R; ++r)
                acc[r][j] = _mm512_fmadd_ps(xv, wv[r], acc[r][j]);
        }
    }
    #pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
        #pragma GCC unroll 16
        for (int j = 0; j < N; ++j) {
            out[j * outStride + r] = sum16(acc[r][j]);
        }
    }
}

// The same with eight lanes (AVX2 and F16C); k a multiple of 8.
template <int N, int R>
__attribute__((target("avx2,fma,f16c"))) void halfRowDotsAvx2(
    const float* x, int64_t k, const uint8_t* w, size_t wStride, float* out, int64_t outStride)
{
    __m256 acc[R][N];
    #pragma GCC unroll 16
    for (int r = 0; r < R; ++r)
        #pragma GCC unroll 16
        for (int j = 0; j < N; ++j)
            acc[r][j] = _mm256_setzero_ps();
    for (int64_t e = 0; e < k; e += 8) {
        if (e % 32 == 0) {
            #pragma GCC unroll 16
            for (int r = 0; r < R; ++r)
                _mm_prefetch(reinterpret_cast<const char*>(w + (R + r) * wStride + 2 * e), _MM_HINT_T0);
        }
        __m256 wv[R];
        #pragma GCC unroll 16
        for (int r = 0; r < R; ++r)
            wv[r] = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + r * wStride + 2 * e)));
        #pragma GCC unroll 16
        for (int j = 0; j < N; ++j) {
            const __m256 xv = _mm256_loadu_ps(x + j * k + e);
            #pragma GCC unroll 16
            for (int r = 0; r < R; ++r)
                acc[r][j] = _mm256_fmadd_ps(xv, wv[r], acc[r][j]);
        }
    }
    #pragma GCC unroll 16
    for (int r = 0; r < R; ++r) {
        #pragma GCC unroll 16
        for (int j = 0; j < N; ++j) {
            __m128 h = _mm_add_ps(_mm256_castps256_ps128(acc[r][j]), _mm256_extractf128_ps(acc[r][j], 1));
            h = _mm_add_ps(h, _mm_movehl_ps(h, h));
            h = _mm_add_ss(h, _mm_movehdup_ps(h));
            out[j * outStride + r] = _mm_cvtss_f32(h);
        }
    }
}

template <bool Wide, int N, int R>
void halfRowDotsKernel(const float* x, int64_t k, const uint8_t* w, size_t wStride, float* out, int64_t outStride)
{
    if constexpr (Wide)
        halfRowDotsAvx512<N, R>(x, k, w, wStride, out, outStride);
    else
        halfRowDotsAvx2<N, R>(x, k, w, wStride, out, outStride);
}

// Rows [begin, end) of a half-precision weight against n ≤ 16 inputs; k a multiple of 16.
template <bool Wide>
void halfRowDots(const float* x, int64_t n, int64_t k, const TensorView& w, int64_t begin, int64_t end, float* y,
    int64_t m)
{
    const size_t stride = w.rowSize();
    int64_t o = begin;
    auto group = [&](auto rowsTag) {
        constexpr int R = decltype(rowsTag)::value;
        // Five inputs (a beam) in one pass rather than four and one.
        int64_t i = 0;
        for (; n - i > 5; i += 4)
            halfRowDotsKernel<Wide, 4, R>(x + i * k, k, w.row(o), stride, y + i * m + o, m);
        switch (n - i) {
        case 5: halfRowDotsKernel<Wide, 5, R>(x + i * k, k, w.row(o), stride, y + i * m + o, m); break;
        case 4: halfRowDotsKernel<Wide, 4, R>(x + i * k, k, w.row(o), stride, y + i * m + o, m); break;
        case 3: halfRowDotsKernel<Wide, 3, R>(x + i * k, k, w.row(o), stride, y + i * m + o, m); break;
        case 2: halfRowDotsKernel<Wide, 2, R>(x + i * k, k, w.row(o), stride, y + i * m + o, m); break;
        case 1: halfRowDotsKernel<Wide, 1, R>(x + i * k, k, w.row(o), stride, y + i * m + o, m); break;
        default: break;
        }
    };
    // With one to three inputs, two rows give too few independent sums to keep the multipliers
    // busy: take four rows at a time. With 32 registers, four rows fit for every input count and
    // each input load serves four multiplications.
    if (Wide || n < 4)
        for (; o + 4 <= end; o += 4)
            group(std::integral_constant<int, 4>{});
    for (; o + 2 <= end; o += 2)
        group(std::integral_constant<int, 2>{});
    for (; o < end; ++o)
        group(std::integral_constant<int, 1>{});
}
#endif

} // namespace

void rowDots(const float* x, int64_t n, int64_t k, const float* w, float* out, int64_t outStride)
{
#if defined(__x86_64__)
    if (hasAvx2()) {
        int64_t i = 0;
        for (; i + 4 <= n; i += 4)
            rowDotsFixed<4>(x + i * k, k, w, out + i * outStride, outStride);
        switch (n - i) {
        case 3: rowDotsFixed<3>(x + i * k, k, w, out + i * outStride, outStride); break;
        case 2: rowDotsFixed<2>(x + i * k, k, w, out + i * outStride, outStride); break;
        case 1: rowDotsFixed<1>(x + i * k, k, w, out + i * outStride, outStride); break;
        default: break;
        }
        return;
    }
#endif
    for (int64_t i = 0; i < n; ++i)
        out[i * outStride] = dot(x + i * k, w, k);
}

namespace {

constexpr int64_t kFusedRowLimit = 16;
// Products below this many operations are not worth handing out.
constexpr double kSerialFlops = 4e6;
constexpr int64_t kColumnTile = 256;
constexpr int64_t kMinRowTile = 32;
constexpr int64_t kTilesPerThread = 3;

} // namespace

std::vector<float>& scratchBuffer(int slot, size_t size)
{
    thread_local std::vector<float> buffers[kScratchSlots];
    auto& buffer = buffers[slot];
    if (buffer.size() < size)
        buffer.resize(size);
    return buffer;
}

namespace {

// A one-dimensional weight as floats: in place when the file stores it so, else decoded into `copy`.
const float* floatsOf(const TensorView& t, std::vector<float>& copy)
{
    if (t.type == DType::F32 && reinterpret_cast<uintptr_t>(t.data) % alignof(float) == 0 && t.rows() == 1)
        return reinterpret_cast<const float*>(t.data);
    copy = toFloats(t);
    return copy.data();
}

// Element-wise work below this size costs less done at once than handed to the pool.
constexpr int64_t kSerialElements = 65536;
// GELU's tanh form as g·σ(z) with z = g·(kGeluLinear + kGeluCubic·g²).
constexpr float kGeluLinear = 1.5957691216057308f; // 2·√(2/π)
constexpr float kGeluCubic = 0.07135481627260025f; // 2·√(2/π)·0.044715

} // namespace

namespace {

// BLIS names its kernels by processor family: a family newer than the library (Zen 5 for 0.9) gets
// the plain C kernel, a quarter of the speed, and so does Skylake-X's own sub-configuration, whose
// single-precision kernel this build leaves out. Where BLIS settled on plain C, products take the
// sub-configuration of the widest vectors the processor runs (and our level allows): the AVX-512
// kernels need AVX-512 F, DQ, BW and VL, the AVX2 ones AVX2 and FMA.
const cntx_t* gemmContext()
{
#if defined(__x86_64__)
    struct Contexts {
        const cntx_t* avx512 = nullptr;
        const cntx_t* avx2 = nullptr;
    };
    static const Contexts contexts = [] {
        Contexts found;
        bli_init();
        if (bli_arch_query_id() != BLIS_ARCH_GENERIC)
            return found;
        auto native = [](arch_t id) -> const cntx_t* {
            cntx_t** registered = bli_gks_lookup_id(id);
            return registered ? registered[BLIS_NAT] : nullptr;
        };
        const CpuFeatures& cpu = detectedCpuFeatures();
        if (cpu.avx512f && cpu.avx512dq && cpu.avx512bw && cpu.avx512vl)
            found.avx512 = native(BLIS_ARCH_SKX);
        if (cpu.hasAvx2Fma())
            found.avx2 = native(BLIS_ARCH_HASWELL);
        return found;
    }();
    const Isa isa = kernelTable().floatProducts;
    if (contexts.avx512 && isa == Isa::avx512)
        return contexts.avx512;
    if (contexts.avx2 && isa != Isa::portable)
        return contexts.avx2;
#endif
    return nullptr; // BLIS's own choice
}

// With `anyTile`, the product goes through BLIS's packed kernels even where its operands are small
// enough for the unpacked ones ("sup"). Those pick their kernels by the operands' sizes and sum an
// element's terms in an order that follows the kernel (the last column of an odd width alone has
// its own), so a tile of a product can come out different from the same elements computed as part
// of the whole product or of another tile; and a product too large for them may be cut into tiles
// small enough. The packed kernels sum every element's terms in the same order (blocks of the
// context's depth, in turn) whatever the tile around it: a product split into tiles then equals
// the whole, whichever split the threads get. They are no slower on the shapes the runtimes tile.
void blisGemm(bool transposeB, int64_t m, int64_t n, int64_t k, float alpha, const float* a, int64_t lda,
    const float* b, int64_t ldb, float beta, float* c, int64_t ldc, bool anyTile)
{
    if (m <= 0 || n <= 0)
        return;
    rntm_t packed;
    bli_rntm_init(&packed);
    bli_rntm_disable_l3_sup(&packed);
    // Row-major operands: a row stride of the leading dimension and a column stride of one; B is
    // given as stored (n × k when transposed) with the transposition asked for.
    bli_sgemm_ex(BLIS_NO_TRANSPOSE, transposeB ? BLIS_TRANSPOSE : BLIS_NO_TRANSPOSE, static_cast<dim_t>(m),
        static_cast<dim_t>(n), static_cast<dim_t>(k), &alpha, const_cast<float*>(a), static_cast<inc_t>(lda), 1,
        const_cast<float*>(b), static_cast<inc_t>(ldb), 1, &beta, c, static_cast<inc_t>(ldc), 1,
        const_cast<cntx_t*>(gemmContext()), anyTile ? &packed : nullptr);
}

} // namespace

void gemm(bool transposeB, int64_t m, int64_t n, int64_t k, float alpha, const float* a, int64_t lda,
    const float* b, int64_t ldb, float beta, float* c, int64_t ldc)
{
    blisGemm(transposeB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, false);
}

void gemm(ThreadPool& pool, bool transposeB, int64_t m, int64_t n, int64_t k, float alpha, const float* a, int64_t lda,
    const float* b, int64_t ldb, float beta, float* c, int64_t ldc)
{
    const int threads = pool.threads();
    if (threads == 1 || 2.0 * static_cast<double>(m) * static_cast<double>(n) * static_cast<double>(k) < kSerialFlops) {
        blisGemm(transposeB, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, true);
        return;
    }
    // Column tiles wide enough for the kernel to run at full speed, then row tiles until every
    // thread has a few tiles to take.
    const int64_t colTiles = std::max<int64_t>(1, (n + kColumnTile - 1) / kColumnTile);
    const int64_t wantedRowTiles = (kTilesPerThread * threads + colTiles - 1) / colTiles;
    const int64_t rowTiles = std::clamp<int64_t>(wantedRowTiles, 1, std::max<int64_t>(1, m / kMinRowTile));
    const int64_t rowStep = (m + rowTiles - 1) / rowTiles;
    const int64_t colStep = (n + colTiles - 1) / colTiles;
    pool.parallelFor(rowTiles * colTiles, [&](int64_t begin, int64_t end) {
        for (int64_t t = begin; t < end; ++t) {
            const int64_t r0 = (t / colTiles) * rowStep, c0 = (t % colTiles) * colStep;
            const int64_t rows = std::min(rowStep, m - r0), cols = std::min(colStep, n - c0);
            if (rows <= 0 || cols <= 0)
                continue;
            const float* bTile = transposeB ? b + c0 * ldb : b + c0;
            blisGemm(transposeB, rows, cols, k, alpha, a + r0 * lda, lda, bTile, ldb, beta, c + r0 * ldc + c0, ldc, true);
        }
    });
}

void framePowerSpectra(ThreadPool& pool, const float* audio, int64_t frames, int64_t hop, const std::vector<double>& window,
    const std::function<void(int64_t, int64_t, const float*)>& consume)
{
    const auto fft = static_cast<int64_t>(window.size());
    const int64_t freqs = fft / 2 + 1;
    std::vector<float> basis(static_cast<size_t>(fft * 2 * freqs));
    for (int64_t n = 0; n < fft; ++n) {
        const double w = window[static_cast<size_t>(n)];
        for (int64_t k = 0; k < freqs; ++k) {
            const double a = 2 * M_PI * static_cast<double>((k * n) % fft) / static_cast<double>(fft);
            basis[static_cast<size_t>(n * 2 * freqs + k)] = static_cast<float>(w * std::cos(a));
            basis[static_cast<size_t>(n * 2 * freqs + freqs + k)] = static_cast<float>(-w * std::sin(a));
        }
    }
    constexpr int64_t chunk = 1024;
    std::vector<float> framesBuffer(static_cast<size_t>(chunk * fft));
    std::vector<float> spectrum(static_cast<size_t>(chunk * 2 * freqs));
    std::vector<float> power(static_cast<size_t>(chunk * freqs));
    for (int64_t f0 = 0; f0 < frames; f0 += chunk) {
        const int64_t n = std::min(chunk, frames - f0);
        // Frames overlap in the audio; BLAS wants them laid out one after another.
        for (int64_t i = 0; i < n; ++i)
            std::copy_n(audio + (f0 + i) * hop, fft, framesBuffer.begin() + i * fft);
        gemm(pool, false, n, 2 * freqs, fft, 1.0f, framesBuffer.data(), fft, basis.data(), 2 * freqs, 0.0f,
            spectrum.data(), 2 * freqs);
        for (int64_t i = 0; i < n; ++i)
            for (int64_t k = 0; k < freqs; ++k) {
                const float re = spectrum[static_cast<size_t>(i * 2 * freqs + k)];
                const float im = spectrum[static_cast<size_t>(i * 2 * freqs + freqs + k)];
                power[static_cast<size_t>(i * freqs + k)] = re * re + im * im;
            }
        consume(f0, n, power.data());
    }
}

std::vector<float> toFloats(const TensorView& t)
{
    std::vector<float> out(static_cast<size_t>(t.elements()));
    for (int64_t r = 0; r < t.rows(); ++r)
        dequantizeRow(t.type, t.row(r), out.data() + r * t.ne[0], t.ne[0]);
    return out;
}

namespace {

// Rows [begin, end) of y = x · Wᵀ + b for few inputs: each weight row is streamed once and used
// for every input row (memory bound).
void fewRowsProduct(const float* x, int64_t n, const TensorView& w, const float* b, float* y, int64_t begin, int64_t end)
{
    const int64_t k = w.ne[0];
    const int64_t m = w.rows();
#if defined(__x86_64__)
    if (w.type == DType::F16 && k % 16 == 0 && hasAvx2()) {
        if (hasAvx512())
            halfRowDots<true>(x, n, k, w, begin, end, y, m);
        else
            halfRowDots<false>(x, n, k, w, begin, end, y, m);
        if (b)
            for (int64_t i = 0; i < n; ++i)
                addInPlace(y + i * m + begin, b + begin, end - begin);
        return;
    }
#endif
    auto& row = scratchBuffer(0, static_cast<size_t>(k));
    for (int64_t o = begin; o < end; ++o) {
        // Float rows are used in place unless the file left them unaligned.
        const float* r = reinterpret_cast<const float*>(w.row(o));
        if (w.type != DType::F32 || reinterpret_cast<uintptr_t>(r) % alignof(float) != 0) {
            dequantizeRow(w.type, w.row(o), row.data(), k);
            r = row.data();
        }
        rowDots(x, n, k, r, y + o, m);
        if (b)
            for (int64_t i = 0; i < n; ++i)
                y[i * m + o] += b[o];
    }
}

} // namespace

void matmul(ThreadPool& pool, const float* x, int64_t n, const std::vector<Product>& products)
{
    if (n > kFusedRowLimit) {
        for (const Product& p : products)
            matmul(pool, x, n, *p.w, p.bias, p.y);
        return;
    }
    // One pass of the pool over the rows of every weight, in turn.
    std::vector<std::vector<float>> biasCopies(products.size());
    std::vector<const float*> biases(products.size());
    std::vector<int64_t> firstRow(products.size() + 1, 0);
    for (size_t i = 0; i < products.size(); ++i) {
        biases[i] = products[i].bias ? floatsOf(*products[i].bias, biasCopies[i]) : nullptr;
        firstRow[i + 1] = firstRow[i] + products[i].w->rows();
    }
    pool.parallelFor(firstRow.back(), [&](int64_t begin, int64_t end) {
        for (size_t i = 0; i < products.size(); ++i) {
            const int64_t from = std::max(begin, firstRow[i]), to = std::min(end, firstRow[i + 1]);
            if (from < to)
                fewRowsProduct(x, n, *products[i].w, biases[i], products[i].y, from - firstRow[i], to - firstRow[i]);
        }
    });
}

void matmul(ThreadPool& pool, const float* x, int64_t n, const TensorView& w, const TensorView* bias, float* y)
{
    const int64_t k = w.ne[0];
    const int64_t m = w.rows();
    std::vector<float> biasCopy;
    const float* b = bias ? floatsOf(*bias, biasCopy) : nullptr;
    if (n <= kFusedRowLimit) {
        pool.parallelFor(m, [&](int64_t begin, int64_t end) { fewRowsProduct(x, n, w, b, y, begin, end); });
        return;
    }
    if (w.type == DType::F32 && reinterpret_cast<uintptr_t>(w.data) % alignof(float) == 0) {
        gemm(pool, true, n, m, k, 1.0f, x, k, reinterpret_cast<const float*>(w.data), k, 0.0f, y, m);
    } else {
        // Each task decodes the weight rows of its own band of outputs into its thread's scratch and
        // multiplies all inputs by them: no thread holds a float copy of the whole matrix, and the
        // band is still in cache when the product packs it.
        const int64_t bandRows = std::max<int64_t>(16, std::min<int64_t>(kColumnTile, (kColumnTile * 1024) / std::max<int64_t>(k, 1)) / 16 * 16);
        const int64_t bands = (m + bandRows - 1) / bandRows;
        const int64_t wantedRowTiles = (kTilesPerThread * pool.threads() + bands - 1) / bands;
        const int64_t rowTiles = std::clamp<int64_t>(wantedRowTiles, 1, std::max<int64_t>(1, n / (4 * kMinRowTile)));
        const int64_t rowStep = (n + rowTiles - 1) / rowTiles;
        pool.parallelFor(bands * rowTiles, [&](int64_t begin, int64_t end) {
            for (int64_t t = begin; t < end; ++t) {
                const int64_t o0 = (t % bands) * bandRows, rows = std::min(bandRows, m - o0);
                const int64_t i0 = (t / bands) * rowStep, inputs = std::min(rowStep, n - i0);
                if (inputs <= 0)
                    continue;
                auto& band = scratchBuffer(1, static_cast<size_t>(rows * k));
                for (int64_t o = 0; o < rows; ++o)
                    dequantizeRow(w.type, w.row(o0 + o), band.data() + o * k, k);
                blisGemm(true, inputs, rows, k, 1.0f, x + i0 * k, k, band.data(), k, 0.0f, y + i0 * m + o0, m, true);
            }
        });
    }
    if (bias) {
        pool.parallelFor(n, [&](int64_t begin, int64_t end) {
            for (int64_t i = begin; i < end; ++i)
                addInPlace(y + i * m, b, m);
        });
    }
}

#if defined(__x86_64__)
namespace {

// Written out as sum16 is, for the same warning.
__attribute__((target("avx512f"))) double sum8(__m512d v)
{
    const __m256d s = _mm256_add_pd(_mm512_maskz_extractf64x4_pd(0xf, v, 0), _mm512_maskz_extractf64x4_pd(0xf, v, 1));
    __m128d h = _mm_add_pd(_mm256_castpd256_pd128(s), _mm256_extractf128_pd(s, 1));
    h = _mm_add_sd(h, _mm_unpackhi_pd(h, h));
    return _mm_cvtsd_f64(h);
}

// The low and the high eight lanes of x in double precision.
__attribute__((target("avx512f"))) __m512d lowDoubles(__m512 x)
{
    return _mm512_maskz_cvtps_pd(0xff, _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xf, _mm512_castps_pd(x), 0)));
}

__attribute__((target("avx512f"))) __m512d highDoubles(__m512 x)
{
    return _mm512_maskz_cvtps_pd(0xff, _mm256_castpd_ps(_mm512_maskz_extractf64x4_pd(0xf, _mm512_castps_pd(x), 1)));
}

} // namespace

// One row normalised as the plain loop in layerNorm does it, sixteen lanes at a time: the mean and
// the variance summed in double precision (in eight-lane partial sums), the row in floats.
__attribute__((target("avx512f"))) void layerNormRowAvx512(
    const float* v, float* out, int64_t width, const float* g, const float* b, float eps)
{
    const int64_t whole = width / 16 * 16;
    __m512d s0 = _mm512_setzero_pd(), s1 = _mm512_setzero_pd();
    for (int64_t i = 0; i < whole; i += 16) {
        const __m512 x = _mm512_loadu_ps(v + i);
        s0 = _mm512_add_pd(s0, lowDoubles(x));
        s1 = _mm512_add_pd(s1, highDoubles(x));
    }
    double mean = sum8(_mm512_add_pd(s0, s1));
    for (int64_t i = whole; i < width; ++i)
        mean += v[i];
    mean /= static_cast<double>(width);
    const __m512d m = _mm512_set1_pd(mean);
    s0 = _mm512_setzero_pd();
    s1 = _mm512_setzero_pd();
    for (int64_t i = 0; i < whole; i += 16) {
        const __m512 x = _mm512_loadu_ps(v + i);
        const __m512d d0 = _mm512_sub_pd(lowDoubles(x), m), d1 = _mm512_sub_pd(highDoubles(x), m);
        s0 = _mm512_fmadd_pd(d0, d0, s0);
        s1 = _mm512_fmadd_pd(d1, d1, s1);
    }
    double var = sum8(_mm512_add_pd(s0, s1));
    for (int64_t i = whole; i < width; ++i)
        var += (v[i] - mean) * (v[i] - mean);
    var /= static_cast<double>(width);
    const auto scale = static_cast<float>(1.0 / std::sqrt(var + eps));
    const auto mf = static_cast<float>(mean);
    const __m512 vm = _mm512_set1_ps(mf), vs = _mm512_set1_ps(scale);
    for (int64_t i = 0; i < whole; i += 16) {
        const __m512 t = _mm512_mul_ps(_mm512_sub_ps(_mm512_loadu_ps(v + i), vm), vs);
        _mm512_storeu_ps(out + i, _mm512_fmadd_ps(t, _mm512_loadu_ps(g + i), _mm512_loadu_ps(b + i)));
    }
    for (int64_t i = whole; i < width; ++i)
        out[i] = (v[i] - mf) * scale * g[i] + b[i];
}
#endif

void layerNorm(ThreadPool& pool, float* x, int64_t rows, int64_t width, const TensorView& gamma, const TensorView& beta,
    float eps)
{
    std::vector<float> gammaCopy, betaCopy;
    const float* g = floatsOf(gamma, gammaCopy);
    const float* b = floatsOf(beta, betaCopy);
#if defined(__x86_64__)
    const bool wide = hasAvx512();
#endif
    auto normalise = [&](int64_t begin, int64_t end) {
    for (int64_t r = begin; r < end; ++r) {
        float* v = x + r * width;
#if defined(__x86_64__)
        if (wide) {
            layerNormRowAvx512(v, v, width, g, b, eps);
            continue;
        }
#endif
        double mean = 0;
        for (int64_t i = 0; i < width; ++i)
            mean += v[i];
        mean /= static_cast<double>(width);
        double var = 0;
        for (int64_t i = 0; i < width; ++i)
            var += (v[i] - mean) * (v[i] - mean);
        var /= static_cast<double>(width);
        const auto scale = static_cast<float>(1.0 / std::sqrt(var + eps));
        const auto m = static_cast<float>(mean);
        for (int64_t i = 0; i < width; ++i)
            v[i] = (v[i] - m) * scale * g[i] + b[i];
    }
    };
    if (rows * width < kSerialElements)
        normalise(0, rows);
    else
        pool.parallelFor(rows, normalise);
}

#if defined(__x86_64__)
namespace {

// F applied to every value, sixteen lanes at a time, the tail under a mask.
template <__m512 (*F)(__m512)>
__attribute__((target("avx512f"))) void mapAvx512(float* x, int64_t count)
{
    int64_t i = 0;
    for (; i + 16 <= count; i += 16)
        _mm512_storeu_ps(x + i, F(_mm512_loadu_ps(x + i)));
    if (i < count) {
        const auto mask = static_cast<__mmask16>((1u << (count - i)) - 1);
        _mm512_mask_storeu_ps(x + i, mask, F(_mm512_maskz_loadu_ps(mask, x + i)));
    }
}

// Eight lanes at a time, the tail through the same lanes (a zero-padded copy), not through the
// scalar form: a value's result must not depend on whether it fell in the last few of a call, for
// the pool versions' ranges end where the split between their threads puts them.
template <__m256 (*F)(__m256)>
__attribute__((target("avx2,fma"))) void mapAvx2(float* x, int64_t count)
{
    int64_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(x + i, F(_mm256_loadu_ps(x + i)));
    if (i < count) {
        alignas(32) float tail[8] = {};
        std::copy(x + i, x + count, tail);
        _mm256_store_ps(tail, F(_mm256_load_ps(tail)));
        std::copy(tail, tail + (count - i), x + i);
    }
}

// erf on eight lanes: x·P(x²)/Q(x²) over [-4, 4] (±1 beyond, as in single precision), within
// 3.5e-7 of the true value. In x·(1 + erf(x/√2))/2 that is a few float roundings of the result.
__attribute__((target("avx2,fma"))) __m256 erf256(__m256 a)
{
    const __m256 x = _mm256_max_ps(_mm256_min_ps(a, _mm256_set1_ps(4.0f)), _mm256_set1_ps(-4.0f));
    const __m256 x2 = _mm256_mul_ps(x, x);
    __m256 p = _mm256_set1_ps(-2.72614225801306e-10f);
    p = _mm256_fmadd_ps(p, x2, _mm256_set1_ps(2.77068142495902e-08f));
    p = _mm256_fmadd_ps(p, x2, _mm256_set1_ps(-2.10102402082508e-06f));
    p = _mm256_fmadd_ps(p, x2, _mm256_set1_ps(-5.69250639462346e-05f));
    p = _mm256_fmadd_ps(p, x2, _mm256_set1_ps(-7.34990630326855e-04f));
    p = _mm256_fmadd_ps(p, x2, _mm256_set1_ps(-2.95459980854025e-03f));
    p = _mm256_fmadd_ps(p, x2, _mm256_set1_ps(-1.60960333262415e-02f));
    __m256 q = _mm256_set1_ps(-1.45660718464996e-05f);
    q = _mm256_fmadd_ps(q, x2, _mm256_set1_ps(-2.13374055278905e-04f));
    q = _mm256_fmadd_ps(q, x2, _mm256_set1_ps(-1.68282697438203e-03f));
    q = _mm256_fmadd_ps(q, x2, _mm256_set1_ps(-7.37332916720468e-03f));
    q = _mm256_fmadd_ps(q, x2, _mm256_set1_ps(-1.42647390514189e-02f));
    // Near ±4 the quotient may pass ±1 by an ulp, which 1 + erf would turn into a wrong sign.
    const __m256 e = _mm256_div_ps(_mm256_mul_ps(p, x), q);
    return _mm256_max_ps(_mm256_min_ps(e, _mm256_set1_ps(1.0f)), _mm256_set1_ps(-1.0f));
}

__attribute__((target("avx2,fma"))) __m256 gelu256(__m256 x)
{
    const __m256 e = erf256(_mm256_mul_ps(x, _mm256_set1_ps(0.70710678118654752f)));
    return _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), x), _mm256_add_ps(_mm256_set1_ps(1.0f), e));
}

} // namespace
#endif

void gelu(float* x, int64_t count)
{
#if defined(__x86_64__)
    if (hasAvx2()) {
        mapAvx2<gelu256>(x, count);
        return;
    }
#endif
    for (int64_t i = 0; i < count; ++i)
        x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.70710678118654752f));
}

void gelu(ThreadPool& pool, float* x, int64_t count)
{
    if (count < kSerialElements / 4)
        gelu(x, count);
    else
        pool.parallelFor(count, [x](int64_t begin, int64_t end) { gelu(x + begin, end - begin); });
}

#if defined(__x86_64__)
namespace {

// x·σ(x) on sixteen lanes. Past the ends of exp512's range the result is what the scalar form
// gives: e^-x = 0 leaves x, e^-x = ∞ gives -0.
__attribute__((target("avx512f"))) __m512 silu512(__m512 x)
{
    return _mm512_div_ps(x, _mm512_add_ps(_mm512_set1_ps(1.0f), exp512(_mm512_sub_ps(_mm512_setzero_ps(), x))));
}

// Below -88 the clamped exponential is finite where the true one is not: the result is 0 there.
__attribute__((target("avx2,fma"))) __m256 silu256(__m256 x)
{
    const __m256 e = exp256(_mm256_sub_ps(_mm256_setzero_ps(), x));
    const __m256 tiny = _mm256_cmp_ps(x, _mm256_set1_ps(-88.0f), _CMP_LT_OQ);
    return _mm256_andnot_ps(tiny, _mm256_div_ps(x, _mm256_add_ps(_mm256_set1_ps(1.0f), e)));
}

// 1 / (1 + e^-x) on sixteen lanes: e^-x = 0 above exp512's range gives 1, ∞ below it 0.
__attribute__((target("avx512f"))) __m512 sigmoid512(__m512 x)
{
    const __m512 one = _mm512_set1_ps(1.0f);
    return _mm512_div_ps(one, _mm512_add_ps(one, exp512(_mm512_sub_ps(_mm512_setzero_ps(), x))));
}

// tanh x = 2σ(2x) - 1: within a few 1e-7 of the true value (absolute), exactly ±1 far out.
__attribute__((target("avx512f"))) __m512 tanh512(__m512 x)
{
    const __m512 s = sigmoid512(_mm512_add_ps(x, x));
    return _mm512_sub_ps(_mm512_add_ps(s, s), _mm512_set1_ps(1.0f));
}

// exp256's clamp leaves e^-x finite (e^88) far below zero: σ is then a few 1e-39 instead of 0.
__attribute__((target("avx2,fma"))) __m256 sigmoid256(__m256 x)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    return _mm256_div_ps(one, _mm256_add_ps(one, exp256(_mm256_sub_ps(_mm256_setzero_ps(), x))));
}

__attribute__((target("avx2,fma"))) __m256 tanh256(__m256 x)
{
    const __m256 s = sigmoid256(_mm256_add_ps(x, x));
    return _mm256_sub_ps(_mm256_add_ps(s, s), _mm256_set1_ps(1.0f));
}

// gelu_tanh(g)·u on sixteen lanes. 0.5·(1 + tanh z) is σ(2z), so the tanh form of GELU is
// g / (1 + e^-2z): no tanh, and no cancellation where 1 + tanh z nears 0 far below zero. The
// exponent's argument is capped where e^x is already ∞, so an infinite 2z gives 0, not NaN.
__attribute__((target("avx512f"))) __m512 gatedGeluTanh512(__m512 g, __m512 u)
{
    const __m512 z = _mm512_mul_ps(g, _mm512_fmadd_ps(_mm512_mul_ps(g, g), _mm512_set1_ps(kGeluCubic), _mm512_set1_ps(kGeluLinear)));
    const __m512 e = exp512(_mm512_maskz_min_ps(0xFFFF, _mm512_sub_ps(_mm512_setzero_ps(), z), _mm512_set1_ps(100.0f)));
    return _mm512_mul_ps(_mm512_div_ps(g, _mm512_add_ps(_mm512_set1_ps(1.0f), e)), u);
}

__attribute__((target("avx512f"))) void gatedGeluTanhAvx512(float* gate, const float* up, int64_t count)
{
    int64_t i = 0;
    for (; i + 16 <= count; i += 16)
        _mm512_storeu_ps(gate + i, gatedGeluTanh512(_mm512_loadu_ps(gate + i), _mm512_loadu_ps(up + i)));
    if (i < count) {
        const auto mask = static_cast<__mmask16>((1u << (count - i)) - 1);
        _mm512_mask_storeu_ps(gate + i, mask, gatedGeluTanh512(_mm512_maskz_loadu_ps(mask, gate + i), _mm512_maskz_loadu_ps(mask, up + i)));
    }
}

// One row scaled to unit root mean square, then by the factors: the squares summed in double
// precision, eight lanes at a time.
__attribute__((target("avx512f"))) void rmsNormRowAvx512(float* v, int64_t width, const float* factors, double eps)
{
    __m512d s0 = _mm512_setzero_pd(), s1 = _mm512_setzero_pd();
    int64_t i = 0;
    for (; i + 16 <= width; i += 16) {
        // The masked forms: the plain ones trip gcc 12's uninitialised-value warning in its own header.
        const __m512d a = _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(v + i));
        const __m512d b = _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(v + i + 8));
        s0 = _mm512_fmadd_pd(a, a, s0);
        s1 = _mm512_fmadd_pd(b, b, s1);
    }
    alignas(64) double lanes[8];
    _mm512_store_pd(lanes, _mm512_add_pd(s0, s1));
    double sum = 0;
    for (const double lane : lanes)
        sum += lane;
    for (int64_t j = i; j < width; ++j)
        sum += static_cast<double>(v[j]) * v[j];
    const auto scale = static_cast<float>(1.0 / std::sqrt(sum / static_cast<double>(width) + eps));
    const __m512 s = _mm512_set1_ps(scale);
    for (i = 0; i + 16 <= width; i += 16)
        _mm512_storeu_ps(v + i, _mm512_mul_ps(_mm512_mul_ps(_mm512_loadu_ps(v + i), s), _mm512_loadu_ps(factors + i)));
    for (; i < width; ++i)
        v[i] = v[i] * scale * factors[i];
}

// exp256 clamps its argument to [-87, 88], which would leave g / e^88 far below zero: the result
// is 0 there, as σ(z) < e^-88 is.
__attribute__((target("avx2,fma"))) __m256 gatedGeluTanh256(__m256 g, __m256 u)
{
    const __m256 z = _mm256_mul_ps(g, _mm256_fmadd_ps(_mm256_mul_ps(g, g), _mm256_set1_ps(kGeluCubic), _mm256_set1_ps(kGeluLinear)));
    const __m256 e = exp256(_mm256_sub_ps(_mm256_setzero_ps(), z));
    const __m256 tiny = _mm256_cmp_ps(z, _mm256_set1_ps(-88.0f), _CMP_LT_OQ);
    return _mm256_andnot_ps(tiny, _mm256_mul_ps(_mm256_div_ps(g, _mm256_add_ps(_mm256_set1_ps(1.0f), e)), u));
}

__attribute__((target("avx2,fma"))) void gatedGeluTanhAvx2(float* gate, const float* up, int64_t count)
{
    int64_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps(gate + i, gatedGeluTanh256(_mm256_loadu_ps(gate + i), _mm256_loadu_ps(up + i)));
    if (i < count) {
        alignas(32) float g[8] = {}, u[8] = {};
        std::copy(gate + i, gate + count, g);
        std::copy(up + i, up + count, u);
        _mm256_store_ps(g, gatedGeluTanh256(_mm256_load_ps(g), _mm256_load_ps(u)));
        std::copy(g, g + (count - i), gate + i);
    }
}

// Softmax of one row whose largest value is `max` (finite).
__attribute__((target("avx512f"))) void softmaxRowAvx512(float* v, int64_t width, float max)
{
    const __m512 m = _mm512_set1_ps(max);
    __m512 sum = _mm512_setzero_ps();
    int64_t i = 0;
    for (; i + 16 <= width; i += 16) {
        const __m512 e = exp512(_mm512_sub_ps(_mm512_loadu_ps(v + i), m));
        _mm512_storeu_ps(v + i, e);
        sum = _mm512_add_ps(sum, e);
    }
    if (i < width) {
        const auto mask = static_cast<__mmask16>((1u << (width - i)) - 1);
        const __m512 e = exp512(_mm512_sub_ps(_mm512_maskz_loadu_ps(mask, v + i), m));
        _mm512_mask_storeu_ps(v + i, mask, e);
        sum = _mm512_add_ps(sum, _mm512_maskz_mov_ps(mask, e));
    }
    alignas(64) float lanes[16];
    _mm512_store_ps(lanes, sum);
    double total = 0;
    for (const float lane : lanes)
        total += lane;
    const __m512 inv = _mm512_set1_ps(static_cast<float>(1.0 / total));
    for (i = 0; i + 16 <= width; i += 16)
        _mm512_storeu_ps(v + i, _mm512_mul_ps(_mm512_loadu_ps(v + i), inv));
    for (; i < width; ++i)
        v[i] *= static_cast<float>(1.0 / total);
}

// The largest of a row's values, NaNs passed over as std::max passes them.
__attribute__((target("avx2,fma"))) float rowMaxAvx2(const float* v, int64_t width)
{
    __m256 m = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
    int64_t i = 0;
    for (; i + 8 <= width; i += 8)
        m = _mm256_max_ps(_mm256_loadu_ps(v + i), m); // the second operand where the first is NaN
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, m);
    float max = -std::numeric_limits<float>::infinity();
    for (const float lane : lanes)
        max = std::max(max, lane);
    for (; i < width; ++i)
        max = std::max(max, v[i]);
    return max;
}

// The same on eight lanes, with exp256 (the same polynomial); the tail through a padded copy.
__attribute__((target("avx2,fma"))) void softmaxRowAvx2(float* v, int64_t width, float max)
{
    const __m256 m = _mm256_set1_ps(max);
    __m256 sum = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 8 <= width; i += 8) {
        const __m256 e = exp256(_mm256_sub_ps(_mm256_loadu_ps(v + i), m));
        _mm256_storeu_ps(v + i, e);
        sum = _mm256_add_ps(sum, e);
    }
    if (i < width) {
        alignas(32) float tail[8];
        std::fill_n(tail, 8, -std::numeric_limits<float>::infinity());
        std::copy(v + i, v + width, tail);
        const __m256 e = exp256(_mm256_sub_ps(_mm256_load_ps(tail), m)); // exactly 0 past the row
        _mm256_store_ps(tail, e);
        std::copy(tail, tail + (width - i), v + i);
        sum = _mm256_add_ps(sum, e);
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, sum);
    double total = 0;
    for (const float lane : lanes)
        total += lane;
    const __m256 inv = _mm256_set1_ps(static_cast<float>(1.0 / total));
    for (i = 0; i + 8 <= width; i += 8)
        _mm256_storeu_ps(v + i, _mm256_mul_ps(_mm256_loadu_ps(v + i), inv));
    for (; i < width; ++i)
        v[i] *= static_cast<float>(1.0 / total);
}

} // namespace
#endif

void silu(float* x, int64_t count)
{
#if defined(__x86_64__)
    if (hasAvx512()) {
        mapAvx512<silu512>(x, count);
        return;
    }
    if (hasAvx2()) {
        mapAvx2<silu256>(x, count);
        return;
    }
#endif
    for (int64_t i = 0; i < count; ++i)
        x[i] = x[i] / (1.0f + std::exp(-x[i]));
}

void sigmoidInPlace(float* x, int64_t count)
{
#if defined(__x86_64__)
    if (hasAvx512()) {
        mapAvx512<sigmoid512>(x, count);
        return;
    }
    if (hasAvx2()) {
        mapAvx2<sigmoid256>(x, count);
        return;
    }
#endif
    for (int64_t i = 0; i < count; ++i)
        x[i] = 1.0f / (1.0f + std::exp(-x[i]));
}

void expInPlace(float* x, int64_t count)
{
#if defined(__x86_64__)
    if (hasAvx512()) {
        mapAvx512<exp512>(x, count);
        return;
    }
    if (hasAvx2()) {
        mapAvx2<exp256>(x, count);
        return;
    }
#endif
    for (int64_t i = 0; i < count; ++i)
        x[i] = std::exp(x[i]);
}

void tanhInPlace(float* x, int64_t count)
{
#if defined(__x86_64__)
    if (hasAvx512()) {
        mapAvx512<tanh512>(x, count);
        return;
    }
    if (hasAvx2()) {
        mapAvx2<tanh256>(x, count);
        return;
    }
#endif
    for (int64_t i = 0; i < count; ++i)
        x[i] = std::tanh(x[i]);
}

void rmsNormRows(float* x, int64_t rows, int64_t width, const float* factors, double eps)
{
#if defined(__x86_64__)
    const bool wide = hasAvx512();
#endif
    for (int64_t r = 0; r < rows; ++r) {
        float* v = x + r * width;
#if defined(__x86_64__)
        if (wide) {
            rmsNormRowAvx512(v, width, factors, eps);
            continue;
        }
#endif
        double sum = 0;
        for (int64_t i = 0; i < width; ++i)
            sum += static_cast<double>(v[i]) * v[i];
        const auto scale = static_cast<float>(1.0 / std::sqrt(sum / static_cast<double>(width) + eps));
        for (int64_t i = 0; i < width; ++i)
            v[i] = v[i] * scale * factors[i];
    }
}

void rmsNormRows(ThreadPool& pool, float* x, int64_t rows, int64_t width, const float* factors, double eps)
{
    auto normalise = [&](int64_t begin, int64_t end) { rmsNormRows(x + begin * width, end - begin, width, factors, eps); };
    if (rows * width < kSerialElements / 4)
        normalise(0, rows);
    else
        pool.parallelFor(rows, normalise);
}

void gatedGeluTanh(float* gate, const float* up, int64_t count)
{
#if defined(__x86_64__)
    if (hasAvx512()) {
        gatedGeluTanhAvx512(gate, up, count);
        return;
    }
    if (hasAvx2()) {
        gatedGeluTanhAvx2(gate, up, count);
        return;
    }
#endif
    for (int64_t i = 0; i < count; ++i) {
        const float g = gate[i];
        gate[i] = g / (1.0f + std::exp(-g * (kGeluLinear + kGeluCubic * g * g))) * up[i];
    }
}

void gatedGeluTanh(ThreadPool& pool, float* gate, const float* up, int64_t count)
{
    if (count < kSerialElements / 4)
        gatedGeluTanh(gate, up, count);
    else
        pool.parallelFor(count, [gate, up](int64_t begin, int64_t end) { gatedGeluTanh(gate + begin, up + begin, end - begin); });
}

void silu(ThreadPool& pool, float* x, int64_t count)
{
    if (count < kSerialElements / 4)
        silu(x, count);
    else
        pool.parallelFor(count, [x](int64_t begin, int64_t end) { silu(x + begin, end - begin); });
}

void softmaxRows(float* x, int64_t rows, int64_t width)
{
    for (int64_t r = 0; r < rows; ++r) {
        float* v = x + r * width;
        float max = -std::numeric_limits<float>::infinity();
#if defined(__x86_64__)
        if (kernelTable().floatVectors == Isa::avx2)
            max = rowMaxAvx2(v, width);
        else
#endif
            for (int64_t i = 0; i < width; ++i)
                max = std::max(max, v[i]);
        if (max == -std::numeric_limits<float>::infinity()) {
            std::fill(v, v + width, 0.0f);
            continue;
        }
#if defined(__x86_64__)
        if (hasAvx512()) {
            softmaxRowAvx512(v, width, max);
            continue;
        }
        if (hasAvx2()) {
            softmaxRowAvx2(v, width, max);
            continue;
        }
#endif
        double sum = 0;
        for (int64_t i = 0; i < width; ++i) {
            v[i] = std::exp(v[i] - max);
            sum += v[i];
        }
        const auto inv = static_cast<float>(1.0 / sum);
        for (int64_t i = 0; i < width; ++i)
            v[i] *= inv;
    }
}

void addInPlace(float* x, const float* y, int64_t count)
{
    for (int64_t i = 0; i < count; ++i)
        x[i] += y[i];
}

void addInPlace(ThreadPool& pool, float* x, const float* y, int64_t count)
{
    if (count < kSerialElements) {
        addInPlace(x, y, count);
        return;
    }
    pool.parallelFor(count, [x, y](int64_t begin, int64_t end) { addInPlace(x + begin, y + begin, end - begin); });
}

int64_t conv1d(ThreadPool& pool, const float* in, int64_t inChannels, int64_t length, int64_t channelStride,
    int64_t timeStride, const TensorView& weight, const TensorView* bias, int64_t stride, int64_t pad,
    std::vector<float>& out)
{
    const int64_t kernel = weight.ne[0];
    const int64_t outLength = (length + 2 * pad - kernel) / stride + 1;
    const int64_t width = inChannels * kernel;
    // Unfold each output step's receptive field into a row so the convolution is one matrix product.
    auto& columns = scratchBuffer(3, static_cast<size_t>(outLength * width));
    pool.parallelFor(outLength, [&](int64_t begin, int64_t end) {
        for (int64_t t = begin; t < end; ++t) {
            float* row = columns.data() + t * width;
            for (int64_t c = 0; c < inChannels; ++c) {
                for (int64_t j = 0; j < kernel; ++j) {
                    const int64_t s = t * stride + j - pad;
                    row[c * kernel + j] = (s >= 0 && s < length) ? in[c * channelStride + s * timeStride] : 0.0f;
                }
            }
        }
    });
    TensorView flat = weight;
    flat.dims = 2;
    flat.ne = {width, weight.ne[2] * weight.ne[3], 1, 1};
    out.resize(static_cast<size_t>(outLength * flat.ne[1])); // every element is written
    matmul(pool, columns.data(), outLength, flat, bias, out.data());
    return outLength;
}

namespace {

constexpr int64_t kDirectQueries = 8;

#if defined(__x86_64__)
__attribute__((target("avx512f"))) void weightedSumAvx512(
    const float* p, int64_t count, const float* v, int64_t stride, int64_t width, float* out)
{
    // width is a multiple of 16 and at most 128: the sums stay in registers.
    __m512 acc[8];
    const int64_t lanes = width / 16;
    for (int64_t c = 0; c < lanes; ++c)
        acc[c] = _mm512_setzero_ps();
    for (int64_t j = 0; j < count; ++j) {
        const __m512 weight = _mm512_set1_ps(p[j]);
        const float* row = v + j * stride;
        for (int64_t c = 0; c < lanes; ++c)
            acc[c] = _mm512_fmadd_ps(weight, _mm512_loadu_ps(row + 16 * c), acc[c]);
    }
    for (int64_t c = 0; c < lanes; ++c)
        _mm512_storeu_ps(out + 16 * c, acc[c]);
}

// Eight lanes, L registers of sums (a width of 8·L).
template <int L>
__attribute__((target("avx2,fma"))) void weightedSumAvx2(const float* p, int64_t count, const float* v, int64_t stride, float* out)
{
    __m256 acc[L];
    #pragma GCC unroll 16
    for (int c = 0; c < L; ++c)
        acc[c] = _mm256_setzero_ps();
    for (int64_t j = 0; j < count; ++j) {
        const __m256 weight = _mm256_set1_ps(p[j]);
        const float* row = v + j * stride;
        #pragma GCC unroll 16
        for (int c = 0; c < L; ++c)
            acc[c] = _mm256_fmadd_ps(weight, _mm256_loadu_ps(row + 8 * c), acc[c]);
    }
    #pragma GCC unroll 16
    for (int c = 0; c < L; ++c)
        _mm256_storeu_ps(out + 8 * c, acc[c]);
}

// Widths that are multiples of 8 up to 128, in chunks of at most 64 values.
bool weightedSumAvx2(const float* p, int64_t count, const float* v, int64_t stride, int64_t width, float* out)
{
    if (width % 8 != 0 || width > 128)
        return false;
    for (int64_t e = 0; e < width; e += 64) {
        switch (std::min<int64_t>(64, width - e) / 8) {
        case 1: weightedSumAvx2<1>(p, count, v + e, stride, out + e); break;
        case 2: weightedSumAvx2<2>(p, count, v + e, stride, out + e); break;
        case 3: weightedSumAvx2<3>(p, count, v + e, stride, out + e); break;
        case 4: weightedSumAvx2<4>(p, count, v + e, stride, out + e); break;
        case 5: weightedSumAvx2<5>(p, count, v + e, stride, out + e); break;
        case 6: weightedSumAvx2<6>(p, count, v + e, stride, out + e); break;
        case 7: weightedSumAvx2<7>(p, count, v + e, stride, out + e); break;
        default: weightedSumAvx2<8>(p, count, v + e, stride, out + e); break;
        }
    }
    return true;
}
#endif

// out[e] = Σ_j p[j] · v[j * stride + e] for e < width.
void weightedSum(const float* p, int64_t count, const float* v, int64_t stride, int64_t width, float* out)
{
#if defined(__x86_64__)
    if (width % 16 == 0 && width <= 128 && hasAvx512()) {
        weightedSumAvx512(p, count, v, stride, width, out);
        return;
    }
    if (hasAvx2() && weightedSumAvx2(p, count, v, stride, width, out))
        return;
#endif
    std::fill(out, out + width, 0.0f);
    for (int64_t j = 0; j < count; ++j) {
        const float weight = p[j];
        const float* row = v + j * stride;
        for (int64_t e = 0; e < width; ++e)
            out[e] += weight * row[e];
    }
}

} // namespace

namespace {

constexpr int64_t kQueryBlock = 128;

// One head of one sequence for a block of its queries, with its own scores.
// `keysByHead`, when given, holds the sequence's keys transposed head by head, [head][headDim][nk].
void attentionBlock(const AttentionSequence& sq, int64_t qStride, int64_t kvStride, int64_t outStride, int64_t headDim,
    float scale, int64_t offset, int64_t q0, const float* keysByHead)
{
    const int64_t rows = std::min(kQueryBlock, sq.nq - q0);
    const int64_t causalOffset = sq.causalOffset;
    const float* q = sq.q;
    const float* k = sq.k;
    const float* v = sq.v;
    float* out = sq.out;
    // Keys past the last one any query of the block may see take no part.
    const int64_t visible = causalOffset >= 0 ? std::min(sq.nk, causalOffset + q0 + rows) : sq.nk;
    auto& scores = scratchBuffer(2, static_cast<size_t>(rows * visible));
    // A decoder step has a handful of queries: BLAS's set-up per call would cost more than
    // the products, so those are done here directly.
    const bool direct = rows <= kDirectQueries;
    if (direct) {
        auto& query = scratchBuffer(4, static_cast<size_t>(rows * headDim));
        for (int64_t i = 0; i < rows; ++i)
            for (int64_t e = 0; e < headDim; ++e)
                query[static_cast<size_t>(i * headDim + e)] = scale * q[(q0 + i) * qStride + offset + e];
        for (int64_t j = 0; j < visible; ++j)
            rowDots(query.data(), rows, headDim, k + j * kvStride + offset, scores.data() + j, visible);
    } else if (keysByHead) {
        gemm(false, rows, visible, headDim, scale, q + q0 * qStride + offset, qStride, keysByHead + offset * sq.nk, sq.nk,
            0.0f, scores.data(), visible);
    } else {
        gemm(true, rows, visible, headDim, scale, q + q0 * qStride + offset, qStride, k + offset, kvStride, 0.0f,
            scores.data(), visible);
    }
    if (causalOffset >= 0) {
        for (int64_t i = 0; i < rows; ++i)
            for (int64_t j = causalOffset + q0 + i + 1; j < visible; ++j)
                scores[static_cast<size_t>(i * visible + j)] = -std::numeric_limits<float>::infinity();
    }
    softmaxRows(scores.data(), rows, visible);
    if (direct) {
        for (int64_t i = 0; i < rows; ++i)
            weightedSum(scores.data() + i * visible, visible, v + offset, kvStride, headDim,
                out + (q0 + i) * outStride + offset);
    } else {
        gemm(false, rows, headDim, visible, 1.0f, scores.data(), visible, v + offset, kvStride, 0.0f,
            out + q0 * outStride + offset, outStride);
    }
}

} // namespace

void attention(ThreadPool& pool, const std::vector<AttentionSequence>& sequences, int64_t qStride, int64_t kvStride,
    int64_t outStride, int64_t heads, int64_t headDim)
{
    const float scale = 1.0f / std::sqrt(static_cast<float>(headDim));
    // One task per sequence, head and block of queries.
    std::vector<std::pair<size_t, int64_t>> blocks; // sequence, first query
    for (size_t s = 0; s < sequences.size(); ++s)
        for (int64_t q0 = 0; q0 < sequences[s].nq; q0 += kQueryBlock)
            blocks.emplace_back(s, q0);
    const auto count = static_cast<int64_t>(blocks.size());
    // A sequence with blocks of many queries (an encoder's) gets its keys transposed head by head
    // first: its scores are then a product with a row-major operand, whose kernels run well ahead
    // of the dot-product form that keys as stored take.
    std::vector<const float*> keysByHead(sequences.size(), nullptr);
    size_t transposedSize = 0;
    for (const auto& sq : sequences)
        if (sq.nq > kDirectQueries)
            transposedSize += static_cast<size_t>(heads * headDim * sq.nk);
    if (transposedSize > 0) {
        float* transposed = scratchBuffer(3, transposedSize).data(); // the caller's: read by every task
        for (size_t s = 0; s < sequences.size(); ++s)
            if (sequences[s].nq > kDirectQueries) {
                keysByHead[s] = transposed;
                transposed += heads * headDim * sequences[s].nk;
            }
        pool.parallelFor(static_cast<int64_t>(sequences.size()) * heads, [&](int64_t begin, int64_t end) {
            for (int64_t task = begin; task < end; ++task) {
                const auto s = static_cast<size_t>(task / heads);
                const int64_t h = task % heads, nk = sequences[s].nk;
                if (!keysByHead[s])
                    continue;
                float* laid = const_cast<float*>(keysByHead[s]) + h * headDim * nk;
                const float* k = sequences[s].k + h * headDim;
                for (int64_t j = 0; j < nk; ++j)
                    for (int64_t e = 0; e < headDim; ++e)
                        laid[e * nk + j] = k[j * kvStride + e];
            }
        });
    }
    pool.parallelFor(heads * count, [&](int64_t begin, int64_t end) {
        for (int64_t task = begin; task < end; ++task) {
            const auto& [s, q0] = blocks[static_cast<size_t>(task % count)];
            attentionBlock(sequences[s], qStride, kvStride, outStride, headDim, scale, (task / count) * headDim, q0,
                keysByHead[s]);
        }
    });
}

void attention(ThreadPool& pool, const float* q, int64_t nq, int64_t qStride, const float* k, const float* v, int64_t nk,
    int64_t kvStride, int64_t heads, int64_t headDim, int64_t causalOffset, float* out, int64_t outStride)
{
    attention(pool, {AttentionSequence{q, nq, k, v, nk, causalOffset, out}}, qStride, kvStride, outStride, heads, headDim);
}

void bandAttention(ThreadPool& pool, const float* q, const float* k, const float* v, int64_t n, int64_t heads,
    int64_t kvHeads, int64_t headDim, float scale, int64_t band, float* out)
{
    const int64_t lengths[] = {n};
    bandAttention(pool, q, k, v, lengths, heads, kvHeads, headDim, scale, band, out);
}

void bandAttention(ThreadPool& pool, const float* q, const float* k, const float* v, std::span<const int64_t> lengths,
    int64_t heads, int64_t kvHeads, int64_t headDim, float scale, int64_t band, float* out)
{
    constexpr int64_t panel = 32; // the tile products' panel width
    const int64_t D = headDim, qWidth = heads * D, kvWidth = kvHeads * D, group = heads / kvHeads;
    band = std::max<int64_t>(1, band);
    // Per sequence: its first row and its first panel of keys.
    struct Sequence {
        int64_t row, n, firstPanel;
    };
    std::vector<Sequence> sequences;
    int64_t rows = 0, panels = 0;
    for (const int64_t n : lengths) {
        sequences.push_back({rows, n, panels});
        rows += n;
        panels += (n + panel - 1) / panel;
    }
    // Each key head's keys laid out by panels of 32 keys of one sequence, [panel][element][32], filled
    // up with zeros, as the tile products read a transposed operand; every block of queries reads them so.
    thread_local std::vector<float> keyPanels;
    float* keysByPanel = growScratch(keyPanels, static_cast<size_t>(kvHeads * panels * D * panel));
    std::vector<std::pair<const Sequence*, int64_t>> panelOf; // sequence, panel within it
    panelOf.reserve(static_cast<size_t>(panels));
    for (const Sequence& sq : sequences)
        for (int64_t p = 0; p * panel < sq.n; ++p)
            panelOf.emplace_back(&sq, p);
    pool.parallelFor(kvHeads * panels, 1, [&](int64_t begin, int64_t end) {
        for (int64_t task = begin; task < end; ++task) {
            const int64_t kh = task / panels;
            const auto [sq, p] = panelOf[static_cast<size_t>(task % panels)];
            float* laid = keysByPanel + task * D * panel;
            const int64_t keys = std::min(panel, sq->n - p * panel);
            if (keys < panel)
                std::fill_n(laid, D * panel, 0.0f);
            for (int64_t j = 0; j < keys; ++j) {
                const float* row = k + (sq->row + p * panel + j) * kvWidth + kh * D;
                for (int64_t e = 0; e < D; ++e)
                    laid[e * panel + j] = row[e];
            }
        }
    });
    // Then one pass for every head: a task is a block of queries of one key head's group in one
    // sequence, and reads only the keys in the band of some query of its block. A few blocks per
    // thread, so that a thread the system holds back leaves little behind.
    const int64_t threads = pool.threads();
    const int64_t block = std::clamp<int64_t>((rows * kvHeads + 4 * threads - 1) / (4 * threads), 4, 64);
    std::vector<std::pair<const Sequence*, int64_t>> blocks; // sequence, first query within it
    for (const Sequence& sq : sequences)
        for (int64_t t0 = 0; t0 < sq.n; t0 += block)
            blocks.emplace_back(&sq, t0);
    const auto blockCount = static_cast<int64_t>(blocks.size());
    pool.parallelFor(kvHeads * blockCount, 1, [&](int64_t begin, int64_t end) {
        thread_local std::vector<float> scoreRows;
        for (int64_t task = begin; task < end; ++task) {
            const int64_t kh = task / blockCount;
            const auto [sq, t0] = blocks[static_cast<size_t>(task % blockCount)];
            const int64_t n = sq->n, t1 = std::min(n, t0 + block), count = t1 - t0;
            const int64_t k0 = std::max<int64_t>(0, t0 - band + 1), k1 = std::min(n, t1 + band - 1);
            const int64_t p0 = k0 / panel, p1 = (k1 + panel - 1) / panel, columns = (p1 - p0) * panel;
            const int64_t skipped = k0 - p0 * panel; // columns before the block's first key
            const float* queries = q + (sq->row + t0) * qWidth;
            float* scores = growScratch(scoreRows, static_cast<size_t>(count * columns));
            for (int64_t h = kh * group; h < (kh + 1) * group; ++h) {
                floatTileProduct(count, columns, D, queries + h * D, qWidth,
                    keysByPanel + (kh * panels + sq->firstPanel + p0) * D * panel, panel, D * panel, scores, columns);
                for (int64_t i = 0; i < count; ++i) {
                    float* row = scores + i * columns + skipped; // column key − k0
                    const int64_t t = t0 + i;
                    for (int64_t j = k0; j < k1; ++j)
                        row[j - k0] = std::abs(t - j) < band ? row[j - k0] * scale : -std::numeric_limits<float>::infinity();
                    softmaxRows(row, 1, k1 - k0);
                }
                floatTileProduct(count, D, k1 - k0, scores + skipped, columns, v + (sq->row + k0) * kvWidth + kh * D, kvWidth,
                    panel, out + (sq->row + t0) * qWidth + h * D, qWidth);
            }
        }
    });
}

namespace {

// Queries handled together against one head of a memory: each key and value is read once for all.
constexpr int64_t kMemoryQueries = 5;
// The memory's keys are padded to whole blocks of the score kernel.
constexpr int64_t kMemoryKeyBlock = 64;

// Key j's value e in a memory's keys of one head, laid out in runs.
inline int64_t memoryKeyAt(int64_t hd, int64_t j, int64_t e)
{
    constexpr int64_t run = AttentionMemory::run;
    return (j / run) * hd * run + e * run + j % run;
}

#if defined(__x86_64__)
// Scores of N queries (rows of hd, already scaled) against transposed keys in runs: sums run down
// the keys' columns, sixteen keys to a register, so no horizontal additions are needed.
template <int N>
__attribute__((target("avx512f"))) void memoryScoresAvx512(
    const float* q, int64_t hd, const uint16_t* kt, int64_t stride, float* scores)
{
    constexpr int B = N <= 2 ? 4 : 2; // enough independent sums per query to hide the multiply latency
    static_assert(AttentionMemory::run % 16 == 0);
    for (int64_t j = 0; j < stride; j += 16 * B) {
        __m512 acc[N][B];
        const uint16_t* first[B]; // each register's sixteen keys at e = 0; e steps by the run
        #pragma GCC unroll 16
        for (int b = 0; b < B; ++b)
            first[b] = kt + memoryKeyAt(hd, j + 16 * b, 0);
        #pragma GCC unroll 16
        for (int n = 0; n < N; ++n)
            #pragma GCC unroll 16
            for (int b = 0; b < B; ++b)
                acc[n][b] = _mm512_setzero_ps();
        for (int64_t e = 0; e < hd; ++e) {
            __m512 kv[B];
            #pragma GCC unroll 16
            for (int b = 0; b < B; ++b)
                kv[b] = loadHalves16(first[b] + e * AttentionMemory::run);
            #pragma GCC unroll 16
            for (int n = 0; n < N; ++n) {
                const __m512 qv = _mm512_set1_ps(q[n * hd + e]);
                #pragma GCC unroll 16
                for (int b = 0; b < B; ++b)
                    acc[n][b] = _mm512_fmadd_ps(qv, kv[b], acc[n][b]);
            }
        }
        #pragma GCC unroll 16
        for (int n = 0; n < N; ++n)
            #pragma GCC unroll 16
            for (int b = 0; b < B; ++b)
                _mm512_storeu_ps(scores + n * stride + j + 16 * b, acc[n][b]);
    }
}

// out_n = Σ_j p_n[j] · v[j] for N rows of weights (row stride `stride`), values [nk][16·L].
template <int N, int L>
__attribute__((target("avx512f"))) void memoryValuesAvx512(
    const float* p, int64_t stride, int64_t nk, const uint16_t* v, float* out, int64_t outStride)
{
    __m512 acc[N][L];
    #pragma GCC unroll 16
    for (int n = 0; n < N; ++n)
        #pragma GCC unroll 16
        for (int c = 0; c < L; ++c)
            acc[n][c] = _mm512_setzero_ps();
    for (int64_t j = 0; j < nk; ++j) {
        __m512 vv[L];
        #pragma GCC unroll 16
        for (int c = 0; c < L; ++c)
            vv[c] = loadHalves16(v + j * 16 * L + 16 * c);
        #pragma GCC unroll 16
        for (int n = 0; n < N; ++n) {
            const __m512 w = _mm512_set1_ps(p[n * stride + j]);
            #pragma GCC unroll 16
            for (int c = 0; c < L; ++c)
                acc[n][c] = _mm512_fmadd_ps(w, vv[c], acc[n][c]);
        }
    }
    #pragma GCC unroll 16
    for (int n = 0; n < N; ++n)
        #pragma GCC unroll 16
        for (int c = 0; c < L; ++c)
            _mm512_storeu_ps(out + n * outStride + 16 * c, acc[n][c]);
}

template <int N>
void memoryHeadAvx512(const float* q, int64_t hd, const AttentionMemory& m, const uint16_t* kt, const uint16_t* v,
    float* scores, float* out, int64_t outStride)
{
    memoryScoresAvx512<N>(q, hd, kt, m.stride, scores);
    #pragma GCC unroll 16
    for (int n = 0; n < N; ++n)
        softmaxRows(scores + n * m.stride, 1, m.keys);
    switch (hd / 16) {
    case 1: memoryValuesAvx512<N, 1>(scores, m.stride, m.keys, v, out, outStride); break;
    case 2: memoryValuesAvx512<N, 2>(scores, m.stride, m.keys, v, out, outStride); break;
    case 3: memoryValuesAvx512<N, 3>(scores, m.stride, m.keys, v, out, outStride); break;
    default: memoryValuesAvx512<N, 4>(scores, m.stride, m.keys, v, out, outStride); break;
    }
}

// How far ahead of the keys being summed the AVX2 scores ask for keys, in halves (2 KiB): a
// head's keys are one stream, read a line per step of the sums.
constexpr int64_t kMemoryAhead = 1024;

// Eight lanes (AVX2 and F16C): scores of one query against the transposed keys, a run at a time.
__attribute__((target("avx2,fma,f16c"))) void memoryScoresAvx2(
    const float* q, int64_t hd, const uint16_t* kt, int64_t stride, float* scores)
{
    constexpr int B = 4;
    static_assert(AttentionMemory::run == 8 * B);
    for (int64_t j = 0; j < stride; j += 8 * B) {
        __m256 acc[B];
        #pragma GCC unroll 16
        for (int b = 0; b < B; ++b)
            acc[b] = _mm256_setzero_ps();
        const uint16_t* block = kt + memoryKeyAt(hd, j, 0);
        for (int64_t e = 0; e < hd; ++e) {
            const __m256 qv = _mm256_set1_ps(q[e]);
            const uint16_t* row = block + e * AttentionMemory::run;
            _mm_prefetch(reinterpret_cast<const char*>(row + kMemoryAhead), _MM_HINT_T0);
            #pragma GCC unroll 16
            for (int b = 0; b < B; ++b)
                acc[b] = _mm256_fmadd_ps(
                    qv, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 8 * b))), acc[b]);
        }
        #pragma GCC unroll 16
        for (int b = 0; b < B; ++b)
            _mm256_storeu_ps(scores + j + 8 * b, acc[b]);
    }
}

// out = Σ_j p[j] · v[j] for values [nk][8·L].
template <int L>
__attribute__((target("avx2,fma,f16c"))) void memoryValuesAvx2(const float* p, int64_t nk, const uint16_t* v, float* out)
{
    __m256 acc[L];
    #pragma GCC unroll 16
    for (int c = 0; c < L; ++c)
        acc[c] = _mm256_setzero_ps();
    for (int64_t j = 0; j < nk; ++j) {
        const __m256 w = _mm256_set1_ps(p[j]);
        #pragma GCC unroll 16
        for (int c = 0; c < L; ++c)
            acc[c] = _mm256_fmadd_ps(
                w, _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j * 8 * L + 8 * c))), acc[c]);
    }
    #pragma GCC unroll 16
    for (int c = 0; c < L; ++c)
        _mm256_storeu_ps(out + 8 * c, acc[c]);
}

void memoryHeadAvx2(const float* q, int64_t n, int64_t hd, const AttentionMemory& m, const uint16_t* kt,
    const uint16_t* v, float* scores, float* out, int64_t outStride)
{
    for (int64_t i = 0; i < n; ++i) {
        float* s = scores + i * m.stride;
        memoryScoresAvx2(q + i * hd, hd, kt, m.stride, s);
        softmaxRows(s, 1, m.keys);
        float* o = out + i * outStride;
        switch (hd / 8) {
        case 1: memoryValuesAvx2<1>(s, m.keys, v, o); break;
        case 2: memoryValuesAvx2<2>(s, m.keys, v, o); break;
        case 3: memoryValuesAvx2<3>(s, m.keys, v, o); break;
        case 4: memoryValuesAvx2<4>(s, m.keys, v, o); break;
        case 5: memoryValuesAvx2<5>(s, m.keys, v, o); break;
        case 6: memoryValuesAvx2<6>(s, m.keys, v, o); break;
        case 7: memoryValuesAvx2<7>(s, m.keys, v, o); break;
        default: memoryValuesAvx2<8>(s, m.keys, v, o); break;
        }
    }
}
#endif

// One head of `attend` for n ≤ kMemoryQueries queries (rows of hd, scaled).
void memoryHead(const float* q, int64_t n, const AttentionMemory& m, int64_t head, float* scores, float* out,
    int64_t outStride)
{
    const int64_t hd = m.headDim;
    const uint16_t* kt = m.keysByHead.data() + head * hd * m.stride;
    const uint16_t* v = m.valuesByHead.data() + head * m.keys * hd;
#if defined(__x86_64__)
    if (hasAvx512() && hd % 16 == 0 && hd <= 64) {
        switch (n) {
        case 1: memoryHeadAvx512<1>(q, hd, m, kt, v, scores, out, outStride); break;
        case 2: memoryHeadAvx512<2>(q, hd, m, kt, v, scores, out, outStride); break;
        case 3: memoryHeadAvx512<3>(q, hd, m, kt, v, scores, out, outStride); break;
        case 4: memoryHeadAvx512<4>(q, hd, m, kt, v, scores, out, outStride); break;
        default: memoryHeadAvx512<5>(q, hd, m, kt, v, scores, out, outStride); break;
        }
        return;
    }
    if (hasAvx2() && hd % 8 == 0 && hd <= 64) {
        memoryHeadAvx2(q, n, hd, m, kt, v, scores, out, outStride);
        return;
    }
#endif
    auto& keyRow = scratchBuffer(0, static_cast<size_t>(m.keys));
    auto& valueRow = scratchBuffer(1, static_cast<size_t>(hd));
    for (int64_t i = 0; i < n; ++i) {
        float* s = scores + i * m.stride;
        std::fill(s, s + m.keys, 0.0f);
        for (int64_t j0 = 0; j0 < m.keys; j0 += AttentionMemory::run)
            for (int64_t e = 0; e < hd; ++e) {
                const float qe = q[i * hd + e];
                const int64_t count = std::min(AttentionMemory::run, m.keys - j0);
                dequantizeRow(DType::F16, reinterpret_cast<const uint8_t*>(kt + memoryKeyAt(hd, j0, e)), keyRow.data(), count);
                for (int64_t j = 0; j < count; ++j)
                    s[j0 + j] += qe * keyRow[static_cast<size_t>(j)];
            }
        softmaxRows(s, 1, m.keys);
        float* o = out + i * outStride;
        std::fill(o, o + hd, 0.0f);
        for (int64_t j = 0; j < m.keys; ++j) {
            dequantizeRow(DType::F16, reinterpret_cast<const uint8_t*>(v + j * hd), valueRow.data(), hd);
            for (int64_t e = 0; e < hd; ++e)
                o[e] += s[j] * valueRow[static_cast<size_t>(e)];
        }
    }
}

} // namespace

void arrangeAttentionMemory(ThreadPool& pool, const float* k, const float* v, int64_t nk, int64_t kvStride,
    int64_t heads, int64_t headDim, AttentionMemory& memory)
{
    memory.keys = nk;
    memory.heads = heads;
    memory.headDim = headDim;
    static_assert(kMemoryKeyBlock % AttentionMemory::run == 0);
    memory.stride = (nk + kMemoryKeyBlock - 1) / kMemoryKeyBlock * kMemoryKeyBlock;
    memory.keysByHead.resize(static_cast<size_t>(heads * headDim * memory.stride));
    memory.valuesByHead.resize(static_cast<size_t>(heads * nk * headDim));
    auto bytes = [](uint16_t* p) { return reinterpret_cast<uint8_t*>(p); };
    pool.parallelFor(heads, [&](int64_t begin, int64_t end) {
        constexpr int64_t run = AttentionMemory::run;
        auto& row = scratchBuffer(0, static_cast<size_t>(run));
        for (int64_t h = begin; h < end; ++h) {
            uint16_t* kt = memory.keysByHead.data() + h * headDim * memory.stride;
            for (int64_t j0 = 0; j0 < memory.stride; j0 += run)
                for (int64_t e = 0; e < headDim; ++e) {
                    for (int64_t j = 0; j < run; ++j)
                        row[static_cast<size_t>(j)] = j0 + j < nk ? k[(j0 + j) * kvStride + h * headDim + e] : 0.0f;
                    quantizeRow(DType::F16, row.data(), bytes(kt + memoryKeyAt(headDim, j0, e)), run);
                }
            uint16_t* vh = memory.valuesByHead.data() + h * nk * headDim;
            for (int64_t j = 0; j < nk; ++j)
                quantizeRow(DType::F16, v + j * kvStride + h * headDim, bytes(vh + j * headDim), headDim);
        }
    });
}

void attend(ThreadPool& pool, const float* q, int64_t nq, int64_t qStride, const AttentionMemory& memory, float* out,
    int64_t outStride)
{
    const int64_t hd = memory.headDim;
    const float scale = 1.0f / std::sqrt(static_cast<float>(hd));
    const int64_t groups = (nq + kMemoryQueries - 1) / kMemoryQueries;
    // A task per head and group: a few tasks a thread, too few to hand out in pairs evenly.
    pool.parallelFor(memory.heads * groups, 1, [&](int64_t begin, int64_t end) {
        for (int64_t task = begin; task < end; ++task) {
            const int64_t head = task / groups;
            const int64_t q0 = (task % groups) * kMemoryQueries;
            const int64_t n = std::min(kMemoryQueries, nq - q0);
            auto& query = scratchBuffer(4, static_cast<size_t>(n * hd));
            for (int64_t i = 0; i < n; ++i)
                for (int64_t e = 0; e < hd; ++e)
                    query[static_cast<size_t>(i * hd + e)] = scale * q[(q0 + i) * qStride + head * hd + e];
            auto& scores = scratchBuffer(2, static_cast<size_t>(n * memory.stride));
            memoryHead(query.data(), n, memory, head, scores.data(), out + q0 * outStride + head * hd, outStride);
        }
    });
}

} // namespace vellumo::inference

namespace vellumo::inference {

void conv2d(const Conv2dShape& s, const float* in, const float* weight, const float* bias, float* out,
    std::vector<float>& scratch)
{
    const int64_t oh = s.outHeight(), ow = s.outWidth(), positions = oh * ow;
    const int64_t depth = s.inChannels * s.kernelH * s.kernelW;
    const int64_t band = std::max<int64_t>(1, std::min<int64_t>(positions, (int64_t{1} << 20) / std::max<int64_t>(depth, 1)));
    scratch.resize(static_cast<size_t>(depth * band));
    for (int64_t p0 = 0; p0 < positions; p0 += band) {
        const int64_t count = std::min(band, positions - p0);
        for (int64_t c = 0; c < s.inChannels; ++c) {
            const float* plane = in + c * s.height * s.width;
            for (int64_t ky = 0; ky < s.kernelH; ++ky) {
                for (int64_t kx = 0; kx < s.kernelW; ++kx) {
                    float* row = scratch.data() + ((c * s.kernelH + ky) * s.kernelW + kx) * count;
                    // Output columns whose input column lies inside the image: [xFirst, xEnd).
                    const int64_t shift = kx - s.padW;
                    const int64_t xFirst = shift >= 0 ? 0 : (-shift + s.strideW - 1) / s.strideW;
                    const int64_t xEnd = std::clamp<int64_t>((s.width - 1 - shift) / s.strideW + 1, 0, ow);
                    int64_t p = 0;
                    for (int64_t y = p0 / ow, x = p0 % ow; p < count; ++y, x = 0) {
                        const int64_t run = std::min(ow - x, count - p);
                        const int64_t iy = y * s.strideH + ky - s.padH;
                        float* dst = row + p;
                        if (iy < 0 || iy >= s.height) {
                            std::fill(dst, dst + run, 0.0f);
                        } else {
                            const float* src = plane + iy * s.width + shift;
                            const int64_t lo = std::clamp(xFirst, x, x + run), hi = std::clamp(xEnd, lo, x + run);
                            std::fill(dst, dst + (lo - x), 0.0f);
                            if (s.strideW == 1)
                                std::copy(src + lo, src + hi, dst + (lo - x));
                            else
                                for (int64_t ox = lo; ox < hi; ++ox)
                                    dst[ox - x] = src[ox * s.strideW];
                            std::fill(dst + (hi - x), dst + run, 0.0f);
                        }
                        p += run;
                    }
                }
            }
        }
        gemm(false, s.outChannels, count, depth, 1.0f, weight, depth, scratch.data(), count, 0.0f, out + p0, positions);
    }
    if (bias)
        for (int64_t o = 0; o < s.outChannels; ++o) {
            float* plane = out + o * positions;
            for (int64_t p = 0; p < positions; ++p)
                plane[p] += bias[o];
        }
}

namespace {

#if defined(__x86_64__)
__attribute__((target("avx512f"))) void depthwiseTapsAvx512(
    const float* g, const float* w, int64_t taps, int64_t d, const float* shift, float* o)
{
    int64_t c = 0;
    for (; c + 16 <= d; c += 16) {
        __m512 acc = _mm512_loadu_ps(shift + c);
        for (int64_t j = 0; j < taps; ++j)
            acc = _mm512_fmadd_ps(_mm512_loadu_ps(w + j * d + c), _mm512_loadu_ps(g + j * d + c), acc);
        _mm512_storeu_ps(o + c, acc);
    }
    for (; c < d; ++c) {
        float acc = shift[c];
        for (int64_t j = 0; j < taps; ++j)
            acc += w[j * d + c] * g[j * d + c];
        o[c] = acc;
    }
}

__attribute__((target("avx512f"))) void addScaledAvx512(float* o, const float* k, float x, int64_t c)
{
    const __m512 xv = _mm512_set1_ps(x);
    int64_t i = 0;
    for (; i + 16 <= c; i += 16)
        _mm512_storeu_ps(o + i, _mm512_fmadd_ps(_mm512_loadu_ps(k + i), xv, _mm512_loadu_ps(o + i)));
    for (; i < c; ++i)
        o[i] += k[i] * x;
}
#endif

} // namespace

void depthwiseTaps(const float* g, const float* w, int64_t taps, int64_t d, const float* shift, float* o)
{
#if defined(__x86_64__)
    if (hasAvx512()) {
        depthwiseTapsAvx512(g, w, taps, d, shift, o);
        return;
    }
#endif
    if (shift != o)
        std::copy_n(shift, d, o);
    for (int64_t j = 0; j < taps; ++j)
        for (int64_t c = 0; c < d; ++c)
            o[c] += w[j * d + c] * g[j * d + c];
}

void addScaled(float* o, const float* k, float x, int64_t c)
{
#if defined(__x86_64__)
    if (hasAvx512()) {
        addScaledAvx512(o, k, x, c);
        return;
    }
#endif
    for (int64_t i = 0; i < c; ++i)
        o[i] += k[i] * x;
}

#if defined(__x86_64__)
namespace {
constexpr unsigned kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
}

FlushSubnormals::FlushSubnormals()
    : saved_(_mm_getcsr())
{
    _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
}

FlushSubnormals::~FlushSubnormals()
{
    _mm_setcsr(saved_);
}
#else
FlushSubnormals::FlushSubnormals() = default;
FlushSubnormals::~FlushSubnormals() = default;
#endif

} // namespace vellumo::inference
