#pragma once

#include "inference/kernels/Q8Kernels.h"
#include "inference/runtime/Tensor.h"
#include "inference/runtime/ThreadPool.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vellumo::inference {

// The transducer encoder's products with q8_0 weights on processors with 256-bit vectors and no
// integer dot-product instructions: hundreds of frames at a time against matrices of 1024 to 4096
// columns. The numbers are those of q8Matmul's 256-bit kernel (Q8Kernels.h) bit for bit: the
// activations quantised per block of 32 alike, each block's integer dot exact, its float sum
// scaled by the weights' and the activations' scales and added block after block in the same
// order, and the same epilogues. What differs is the work around the integer dots: the weights
// are kept as signed bytes (no flip at every use), four rows share each load of a panel's
// weights, the quantiser runs in vector lanes, and the gated unit is formed from a panel and its
// partner as they are summed instead of from a whole product written out first.

// Whether this processor takes these kernels (the q8_0 products' entry of the kernel table is the
// 256-bit one); elsewhere Q8Matrix and q8Matmul serve.
bool transducerQ8Applies();

// A q8_0 matrix W [rows × columns] (stored ne = [columns, rows]) in panels of 16 rows: per panel,
// block by block, 8 steps of the 16 rows' four consecutive values side by side as signed bytes
// (a stored −128 taken as −127, as Q8Matrix does), then the 16 rows' block scales. Rows past the
// last are zero with scale 0.
class TransducerQ8Matrix {
public:
    static constexpr int64_t panelRows = 16;
    // Throws std::invalid_argument unless `w` is q8_0.
    explicit TransducerQ8Matrix(const TensorView& w);
    // The layout another TransducerQ8Matrix wrote (valueBytes() and scaleBytes() long), kept alive
    // by `storage`: a mapped file of rearranged weights.
    TransducerQ8Matrix(int64_t rows, int64_t columns, const int8_t* values, const float* scales,
        std::shared_ptr<const void> storage);

    int64_t rows() const { return rows_; }
    int64_t columns() const { return columns_; }
    int64_t panels() const { return panels_; }
    int64_t blocks() const { return columns_ / kQuantBlock; }
    const int8_t* values(int64_t panel, int64_t block) const
    {
        return values_ + static_cast<size_t>((panel * blocks() + block) * panelRows * kQuantBlock);
    }
    const float* scales(int64_t panel, int64_t block) const
    {
        return scales_ + static_cast<size_t>((panel * blocks() + block) * panelRows);
    }
    const int8_t* valueData() const { return values_; }
    const float* scaleData() const { return scales_; }
    static size_t valueBytes(int64_t rows, int64_t columns)
    {
        return static_cast<size_t>((rows + panelRows - 1) / panelRows * panelRows * columns);
    }
    static size_t scaleBytes(int64_t rows, int64_t columns)
    {
        return static_cast<size_t>((rows + panelRows - 1) / panelRows * panelRows * (columns / kQuantBlock)) * sizeof(float);
    }

private:
    int64_t rows_ = 0, columns_ = 0, panels_ = 0;
    std::shared_ptr<const void> storage_;
    const int8_t* values_ = nullptr;
    const float* scales_ = nullptr;
};

// Activations quantised per block of 32 exactly as quantizeActivations does (the block's largest
// magnitude becomes 127, values rounded to nearest, ties to even), in vector lanes where the
// processor has AVX2. `columns` must be a multiple of 32 (std::invalid_argument otherwise).
void transducerQuantize(ThreadPool& pool, const float* x, int64_t rows, int64_t columns, Q8Activations& out);

// What is applied to each output before it is stored: nothing; x·σ(x); or the gated unit
// y[:, c] = z[:, c] · σ(z[:, h + c]) of the product z with W's two halves of h rows (h a multiple
// of 16), y having h columns. σ and the products as q8Matmul computes them.
enum class TransducerEpilogue { none, silu, glu };

// y[n × m] = epilogue(x · Wᵀ (+ bias)) for the n quantised rows of x and W's m rows. Throws
// std::invalid_argument when the lengths differ or a gated unit's halves are not whole panels.
void transducerQ8Product(ThreadPool& pool, const Q8Activations& x, const TransducerQ8Matrix& w, const float* bias,
    float* y, TransducerEpilogue epilogue = TransducerEpilogue::none);

// The residual step and the layer norm that follows it in one pass over each row: x += factor · y
// (none when `y` is null), then out = layerNorm(x) with `gamma`, `beta` and `eps` (`out` may be
// `x`), each row's mean and variance summed in double precision as layerNorm sums them. Where the
// float kernels are the 256-bit ones the sums go through vector lanes (so only their order
// differs from layerNorm's, in double precision); where they are the 512-bit ones each row is
// stepped and normalised with layerNorm's own 512-bit arithmetic while it stays in cache (the
// same numbers); elsewhere it is the plain loop and layerNorm.
void transducerAddNorm(ThreadPool& pool, float* x, const float* y, float factor, float* out, int64_t rows,
    int64_t width, const float* gamma, const float* beta, float eps);

// depthwiseTaps and addScaled (Ops.h) with the same numbers: where the float kernels are the
// 256-bit ones, those run plain loops (each product rounded, then each sum), and these run the
// same two roundings per value in vector lanes. Elsewhere they are depthwiseTaps and addScaled.
void transducerDepthwiseTaps(const float* g, const float* w, int64_t taps, int64_t d, const float* shift, float* o);
void transducerAddScaled(float* o, const float* k, float x, int64_t c);

// One output row of the convolution front's 3×3 stride-2 kernels with zero padding 1: o[f][ch] =
// bias[ch] + Σ kernel[kt·3 + kf][ch] · in_kt(2f + kf − 1, ch) over the input rows `below` present
// (null: outside the input) and the columns inside [0, inWidth), rows outermost, each product and
// sum rounded apart, as transducerAddScaled (one input channel, `firstLevel`: in_kt(j, ch) is
// below[kt][j], and the result goes through max(·, 0)) or transducerDepthwiseTaps (in_kt(j, ch) is
// below[kt][j·c + ch]) add them tap by tap. o is [outWidth][c]. Where the general routines are
// the 512-bit ones (each tap a fused multiply-add) and c is a multiple of 16, all taps of sixteen
// channels are summed in a register with the same roundings.
void transducerConvolutionRow(const float* const below[3], int64_t inWidth, int64_t outWidth, int64_t c,
    const float* kernel, const float* bias, bool firstLevel, float* o);

// rows[i][ch] = max(rows[i][ch] + bias[ch], 0) over `count` rows of c channels: the convolution
// front's bias and ReLU after its pointwise mix. Each sum is rounded and then clamped as
// std::max(sum, 0.0f) clamps it (a NaN and a −0 are kept), in vector lanes where there are any.
void transducerBiasRelu(float* rows, int64_t count, int64_t c, const float* bias);

// scores[j] = (scores[j] + shifts[j]) · scale over n values: a row of attention scores with its
// relative-position terms, each sum and product rounded as the plain loop rounds them.
void transducerShiftAndScale(float* scores, const float* shifts, float scale, int64_t n);

} // namespace vellumo::inference
