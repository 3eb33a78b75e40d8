#pragma once

#include "inference/runtime/Tensor.h"
#include "inference/runtime/ThreadPool.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vellumo::inference {

// Dense kernels shared by our model runtimes. Activations are row-major 32-bit floats;
// weights are TensorViews of any stored type.

// y[n × m] = x[n × k] · Wᵀ (+ bias), W stored as ne = [k, m]. Few rows take a fused
// dequantise-and-dot path (memory bound), many rows dequantise W once and go through sgemm.
void matmul(ThreadPool& pool, const float* x, int64_t n, const TensorView& w, const TensorView* bias, float* y);
// Several products of the same input: y_i = x · W_iᵀ (+ bias_i). Few rows share one pass of the pool.
struct Product {
    const TensorView* w = nullptr;
    const TensorView* bias = nullptr;
    float* y = nullptr;
};
void matmul(ThreadPool& pool, const float* x, int64_t n, const std::vector<Product>& products);

// out[i * outStride] = x_i · w for the n rows x_i [n × k] and one float row w of length k.
void rowDots(const float* x, int64_t n, int64_t k, const float* w, float* out, int64_t outStride);

// Scratch that lives as long as its thread: large vectors allocated per call cost a page fault per
// 4 KiB every time. Slots 0–4 belong to these kernels, 5–7 to the affine-quantised products.
constexpr int kScratchSlots = 8;
std::vector<float>& scratchBuffer(int slot, size_t size);

// Grows `buffer` to at least `size` values and returns its data. Unlike resize, a buffer that
// shrank and grows again is not cleared (resize zeroes every value it adds): for scratch that is
// written before it is read and is reused between layers of different sizes.
inline float* growScratch(std::vector<float>& buffer, size_t size)
{
    if (buffer.size() < size)
        buffer.resize(size);
    return buffer.data();
}

// Plain row-major product through BLAS: c[m × n] = alpha · a[m × k] · op(b) + beta · c.
// The BLAS library is single-threaded: a second set of workers would fight ours over the cores,
// so the pool version splits c into tiles and gives one to each task. The pool version's result
// (and matmul's through it) is the same bit for bit whatever the pool's threads: its tiles always
// take the packed kernels, which sum each element alike in any tile. The version without a pool
// leaves the choice to the library (for small operands its unpacked kernels, whose sums follow the
// operands' sizes).
void gemm(ThreadPool& pool, bool transposeB, int64_t m, int64_t n, int64_t k, float alpha, const float* a, int64_t lda,
    const float* b, int64_t ldb, float beta, float* c, int64_t ldc);
void gemm(bool transposeB, int64_t m, int64_t n, int64_t k, float alpha, const float* a, int64_t lda,
    const float* b, int64_t ldb, float beta, float* c, int64_t ldc);

// Power spectra of overlapping frames: frame i is audio[i·hop, i·hop + window.size()) times the
// window, transformed as a product with a DFT basis. `consume` receives them in blocks of frames:
// (first frame, frame count, count × (window.size()/2 + 1) powers).
void framePowerSpectra(ThreadPool& pool, const float* audio, int64_t frames, int64_t hop, const std::vector<double>& window,
    const std::function<void(int64_t, int64_t, const float*)>& consume);

// A weight tensor as floats (any stored type).
std::vector<float> toFloats(const TensorView& t);

void layerNorm(ThreadPool& pool, float* x, int64_t rows, int64_t width, const TensorView& gamma, const TensorView& beta, float eps);
#if defined(__x86_64__)
// One row as layerNorm normalises it on processors with 512-bit vectors, from `row` into `out`
// (the same row allowed), for kernels that fuse a step before the norm; only where AVX-512 runs.
__attribute__((target("avx512f"))) void layerNormRowAvx512(
    const float* row, float* out, int64_t width, const float* gamma, const float* beta, float eps);
#endif
// GELU's erf form x·(1 + erf(x/√2))/2 in place, within a few float roundings of it (also where
// 1 + erf nears 0 below zero); every value alike, wherever it falls in the range. The form
// without a pool runs on the calling thread.
void gelu(ThreadPool& pool, float* x, int64_t count);
void gelu(float* x, int64_t count);
// x·σ(x) in place; the form without a pool runs on the calling thread.
void silu(ThreadPool& pool, float* x, int64_t count);
void silu(float* x, int64_t count);
// Each row of x in place scaled to unit root mean square (its squares summed in double precision,
// plus eps), then by factors[i].
// The form without a pool runs on the calling thread.
void rmsNormRows(ThreadPool& pool, float* x, int64_t rows, int64_t width, const float* factors, double eps);
void rmsNormRows(float* x, int64_t rows, int64_t width, const float* factors, double eps);
// gate[i] = gelu(gate[i])·up[i] in place, with GELU's tanh form 0.5·g·(1 + tanh(√(2/π)(g + 0.044715g³)));
// within a few float roundings of it relative to the value, also where it nears 0 below zero.
// The form without a pool runs on the calling thread.
void gatedGeluTanh(ThreadPool& pool, float* gate, const float* up, int64_t count);
void gatedGeluTanh(float* gate, const float* up, int64_t count);
// 1 / (1 + e^-x) and tanh x in place, on the calling thread; the vector forms are within a few
// 1e-7 of the true values.
void sigmoidInPlace(float* x, int64_t count);
void tanhInPlace(float* x, int64_t count);
// e^x in place (within 2 ulp at the vector levels; 0 below the smallest normal result, so -inf gives 0).
void expInPlace(float* x, int64_t count);
// Softmax of each row in place.
void softmaxRows(float* x, int64_t rows, int64_t width);
void addInPlace(float* x, const float* y, int64_t count);
void addInPlace(ThreadPool& pool, float* x, const float* y, int64_t count);

// 1-D convolution over time. Input element (channel c, time t) is at in[c * channelStride + t * timeStride];
// weight ne = [kernel, inChannels, outChannels], zero padding `pad` on both sides.
// Output is time-major: out[t * outChannels + o]. Returns the output length.
int64_t conv1d(ThreadPool& pool, const float* in, int64_t inChannels, int64_t length, int64_t channelStride,
    int64_t timeStride, const TensorView& weight, const TensorView* bias, int64_t stride, int64_t pad,
    std::vector<float>& out);

// Multi-head scaled dot-product attention. q [nq × d], k and v [nk × d] (row strides given), out [nq × d].
// With `causalOffset` >= 0, query i may only see keys j <= causalOffset + i.
void attention(ThreadPool& pool, const float* q, int64_t nq, int64_t qStride, const float* k, const float* v, int64_t nk,
    int64_t kvStride, int64_t heads, int64_t headDim, int64_t causalOffset, float* out, int64_t outStride);

// One sequence of a batched attention: its queries, keys and values (strides shared by the batch).
struct AttentionSequence {
    const float* q = nullptr;
    int64_t nq = 0;
    const float* k = nullptr;
    const float* v = nullptr;
    int64_t nk = 0;
    int64_t causalOffset = -1;
    float* out = nullptr;
};
// `attention` for several independent sequences in one call to the pool.
void attention(ThreadPool& pool, const std::vector<AttentionSequence>& sequences, int64_t qStride, int64_t kvStride,
    int64_t outStride, int64_t heads, int64_t headDim);

// Attention without causality over one sequence of n tokens whose query heads share key and value
// heads in groups (heads / kvHeads of them per key head, in order): q and out [n × heads·headDim],
// k and v [n × kvHeads·headDim], rows packed. Token t sees the tokens j with |t − j| < band (a band
// of n or more: every token); scores are q·k times `scale`. One call to the pool for every head.
void bandAttention(ThreadPool& pool, const float* q, const float* k, const float* v, int64_t n, int64_t heads,
    int64_t kvHeads, int64_t headDim, float scale, int64_t band, float* out);
// The same for a batch of sequences packed one after another in q, k, v and out: sequence s is
// `lengths[s]` rows and sees only its own tokens. Two calls to the pool for the whole batch.
void bandAttention(ThreadPool& pool, const float* q, const float* k, const float* v, std::span<const int64_t> lengths,
    int64_t heads, int64_t kvHeads, int64_t headDim, float scale, int64_t band, float* out);

// Keys and values that many decoder steps attend to (the encoded audio), laid out once so that a
// few queries at a time read them front to back: keys per head transposed in runs of `run` keys,
// [stride / run][headDim][run], the keys padded with zeros to `stride` (a multiple of the run), so
// that the scores of a run come from one stretch of memory, not from headDim rows far apart;
// values per head, [keys][headDim]. Both are held in half precision: every step reads all of them,
// and half the bytes take half the time.
struct AttentionMemory {
    static constexpr int64_t run = 32;
    int64_t keys = 0, heads = 0, headDim = 0, stride = 0;
    std::vector<uint16_t> keysByHead, valuesByHead;
};
// Lays out k and v [nk × heads·headDim] (row stride kvStride) into `memory`, reusing its storage.
void arrangeAttentionMemory(ThreadPool& pool, const float* k, const float* v, int64_t nk, int64_t kvStride,
    int64_t heads, int64_t headDim, AttentionMemory& memory);
// Unmasked multi-head attention of nq queries [nq × heads·headDim] to a memory, as `attention` computes it.
void attend(ThreadPool& pool, const float* q, int64_t nq, int64_t qStride, const AttentionMemory& memory, float* out,
    int64_t outStride);

// o[c] = shift[c] + Σ_j w[j·d + c] · g[j·d + c] over `taps` consecutive frames g of d channels
// (`shift` may be `o`).
void depthwiseTaps(const float* g, const float* w, int64_t taps, int64_t d, const float* shift, float* o);
// o[i] += k[i] · x over c values.
void addScaled(float* o, const float* k, float x, int64_t c);

// Subnormal inputs and results count as zero on the calling thread while one of these lives: they
// take a slow microcode path on every multiply.
class FlushSubnormals {
public:
    FlushSubnormals();
    ~FlushSubnormals();
    FlushSubnormals(const FlushSubnormals&) = delete;
    FlushSubnormals& operator=(const FlushSubnormals&) = delete;

private:
    [[maybe_unused]] unsigned saved_ = 0;
};

} // namespace vellumo::inference

namespace vellumo::inference {

// 2-D convolution of one image [inChannels][height][width] on the calling thread (for runtimes
// that spread whole inputs over the pool): weight [outChannels][inChannels][kernelH][kernelW],
// optional bias [outChannels], zero padding; out [outChannels][outH][outW]. The unfolded input is
// built a band of output positions at a time in `scratch`, so memory stays small for long inputs.
struct Conv2dShape {
    int64_t inChannels = 1, height = 1, width = 1;
    int64_t outChannels = 1, kernelH = 1, kernelW = 1;
    int64_t strideH = 1, strideW = 1, padH = 0, padW = 0;
    int64_t outHeight() const { return (height + 2 * padH - kernelH) / strideH + 1; }
    int64_t outWidth() const { return (width + 2 * padW - kernelW) / strideW + 1; }
};
void conv2d(const Conv2dShape& shape, const float* in, const float* weight, const float* bias, float* out,
    std::vector<float>& scratch);

} // namespace vellumo::inference
