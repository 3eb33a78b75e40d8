#pragma once

// Integer dot products of 4-bit affine weight rows with a few inputs, for generation, where every
// weight is read once per token and the float unpacking of the codes costs more than the loads.
//
// Each input is rounded to int8 per span of 64 elements (step = largest magnitude / 127), and what
// that rounding left is rounded to int8 again in steps of step/254; a row's codes meet both in 8-bit
// integer dot products. Per span, with the weights Ŵ = s·code + b,
//     x · Ŵ ≈ s · step · (Σ code·q + Σ code·r / 254) + b · Σ x,
// where q and r are the two roundings and Σ x is the span's exact float sum, so only the second
// rounding (at most step/508 per input) is lost. One rounding alone (step/2) moved the logits of small
// test models by a fifth of their range within a few generated tokens.

#include <cstdint>
#include <vector>

namespace vellumo::inference {

// Which instructions take the integer dots: AVX-512 VNNI, AVX2 (multiply-add of unsigned by signed
// bytes, then of 16-bit pairs), or plain code.
enum class Int8RowForm { portable, avx2, vnni };

// The widest form this processor runs under the current vector level ceiling.
Int8RowForm int8RowForm();

// Inputs [n × k] (k a multiple of 64) rounded for the integer dots: per input, both roundings of its
// even elements and of its odd ones (the low and high nibbles of a packed byte meet them without
// shuffles), and per span of 64 its step and its float sum.
struct Int8RowInputs {
    int64_t n = 0, k = 0, spans = 0;
    std::vector<int8_t> evens, odds, fineEvens, fineOdds; // [n × k/2]
    std::vector<float> steps, sums; // [n × spans]
    // For more than one input under VNNI, the same bytes by 64 per pair of spans [k/128 pairs][n][evens, odds,
    // fineEvens, fineOdds][64] (an odd last span's half zero): what several inputs read of a row's
    // pair of spans lies together, one pointer away.
    std::vector<int8_t> interleaved;
};

void quantizeRowInputs(const float* x, int64_t n, int64_t k, Int8RowInputs& inputs);

// y[j · stride] = x_j · Ŵ[row] for every input j, Ŵ[row] given by its packed 4-bit codes (k/2 bytes,
// element 2i in the low nibble of byte i) and the scale and bias of each span of 64 (spanScales,
// spanBiases: k/64 floats).
void int8RowDots(Int8RowForm form, const uint8_t* packed, const float* spanScales, const float* spanBiases,
    const Int8RowInputs& inputs, float* y, int64_t stride);

// The same for `rows` consecutive rows of a weight in groups of 64 whose scales and biases are BF16 (as
// the converters write them), read straight from the file: row r's codes at packed + r·k/2, its k/64
// scales and biases at scales + 2r·k/64 and biases + 2r·k/64 (bytes). y[j · stride + r] = x_j · Ŵ[r].
// A generated token streams every weight once: one call per run of rows keeps the widening of the
// scales and the per-row bookkeeping inside the loop that waits on the codes. Each input's results
// are the same, to the bit, however many inputs share the call (a verified draft's rows are the
// tokens decoded one at a time).
void int8RowBlockDots(Int8RowForm form, const uint8_t* packed, const uint8_t* scales, const uint8_t* biases, int64_t rows,
    const Int8RowInputs& inputs, float* y, int64_t stride);

} // namespace vellumo::inference
