#include "inference/kernels/products/AffineRowDots.h"

#include "inference/kernels/KernelTable.h"
#include "inference/kernels/products/AffineRowDotsVariants.h"
#include "inference/kernels/products/Int8Grid.h"
#include "inference/kernels/products/Q8Products.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vellumo::inference {

namespace {

// One span of one input: rounded values of its 32 even and 32 odd elements, its step and its sum.
void quantizeSpanPortable(const float* x, int8_t* const* bytes, float* step, float* sum)
{
    const Int8Grid grid = int8Grid(x, kRowSpan);
    float total = 0;
    for (int64_t e = 0; e < kRowSpan; ++e) {
        total += x[e];
        const float scaled = x[e] * grid.inverse, coarse = std::nearbyint(scaled);
        bytes[e % 2][e / 2] = static_cast<int8_t>(std::clamp(coarse, -127.0f, 127.0f));
        bytes[2 + e % 2][e / 2] = static_cast<int8_t>(std::clamp(std::nearbyint((scaled - coarse) * kFine), -127.0f, 127.0f));
    }
    *step = grid.step;
    *sum = total;
}

void int8DotsPortable(const uint8_t* packed, const float* scales, const float* biases, const Int8RowInputs& in, int64_t j,
    float* out)
{
    const int64_t half = in.k / 2;
    const int8_t* evens = in.evens.data() + j * half;
    const int8_t* odds = in.odds.data() + j * half;
    const int8_t* fineEvens = in.fineEvens.data() + j * half;
    const int8_t* fineOdds = in.fineOdds.data() + j * half;
    float total = 0, fine = 0, bias = 0;
    for (int64_t c = 0; c < in.spans; ++c) {
        int32_t dot = 0, fineDot = 0;
        for (int64_t i = c * 32; i < (c + 1) * 32; ++i) {
            dot += (packed[i] & 0xF) * evens[i] + (packed[i] >> 4) * odds[i];
            fineDot += (packed[i] & 0xF) * fineEvens[i] + (packed[i] >> 4) * fineOdds[i];
        }
        const size_t s = static_cast<size_t>(j * in.spans + c);
        const float factor = scales[c] * in.steps[s];
        total += factor * static_cast<float>(dot);
        fine += factor * static_cast<float>(fineDot);
        bias += biases[c] * in.sums[s];
    }
    *out = total + fine / kFine + bias;
}

void int8Dots(Int8RowForm form, int64_t count, const uint8_t* packed, const float* scales, const float* biases,
    const Int8RowInputs& in, int64_t first, float* out, int64_t stride)
{
#if defined(__x86_64__)
    if (form == Int8RowForm::vnni) {
        int8InputsVnni(count, packed, scales, biases, in, first, out, stride);
        return;
    }
    if (form == Int8RowForm::avx2) {
        int8InputsAvx2(count, packed, scales, biases, in, first, out, stride);
        return;
    }
#endif
    (void)form;
    for (int64_t j = 0; j < count; ++j)
        int8DotsPortable(packed, scales, biases, in, first + j, out + j * stride);
}

} // namespace

Int8RowForm int8RowForm()
{
#if defined(__x86_64__)
    const Isa isa = kernelTable().affineRows;
    if (isa == Isa::avx512vnni)
        return Int8RowForm::vnni;
    if (isa == Isa::avx2)
        return Int8RowForm::avx2;
#endif
    return Int8RowForm::portable;
}

void quantizeRowInputs(const float* x, int64_t n, int64_t k, Int8RowInputs& inputs)
{
    inputs.n = n;
    inputs.k = k;
    inputs.spans = k / kRowSpan;
    inputs.evens.resize(static_cast<size_t>(n * k / 2));
    inputs.odds.resize(inputs.evens.size());
    inputs.fineEvens.resize(inputs.evens.size());
    inputs.fineOdds.resize(inputs.evens.size());
    inputs.steps.resize(static_cast<size_t>(n * inputs.spans));
    inputs.sums.resize(inputs.steps.size());
#if defined(__x86_64__)
    const Isa isa = kernelTable().affineRowInputs;
#endif
    for (int64_t j = 0; j < n; ++j)
        for (int64_t c = 0; c < inputs.spans; ++c) {
            const float* span = x + j * k + c * kRowSpan;
            const size_t at = static_cast<size_t>(j * k / 2 + c * kRowSpan / 2), s = static_cast<size_t>(j * inputs.spans + c);
            int8_t* const bytes[] = {inputs.evens.data() + at, inputs.odds.data() + at, inputs.fineEvens.data() + at, inputs.fineOdds.data() + at};
#if defined(__x86_64__)
            if (isa == Isa::avx512) {
                quantizeSpanAvx512(span, bytes, &inputs.steps[s], &inputs.sums[s]);
                continue;
            }
            if (isa == Isa::avx2) {
                quantizeSpanAvx2(span, bytes, &inputs.steps[s], &inputs.sums[s]);
                continue;
            }
#endif
            quantizeSpanPortable(span, bytes, &inputs.steps[s], &inputs.sums[s]);
        }
    // Only the VNNI kernels of several inputs read them together.
    if (n == 1 || int8RowForm() != Int8RowForm::vnni) {
        inputs.interleaved.clear();
        return;
    }
    const int64_t pairs = (inputs.spans + 1) / 2, half = k / 2;
    inputs.interleaved.assign(static_cast<size_t>(pairs * n * 256), 0);
    const std::vector<int8_t>* sources[] = {&inputs.evens, &inputs.odds, &inputs.fineEvens, &inputs.fineOdds};
    for (int64_t p = 0; p < pairs; ++p) {
        const int64_t bytes = std::min<int64_t>(64, half - p * 64);
        for (int64_t j = 0; j < n; ++j)
            for (int a = 0; a < 4; ++a) {
                const int8_t* from = sources[a]->data() + j * half + p * 64;
                std::copy(from, from + bytes, inputs.interleaved.data() + ((p * n + j) * 4 + a) * 64);
            }
    }
}

void int8RowDots(Int8RowForm form, const uint8_t* packed, const float* spanScales, const float* spanBiases,
    const Int8RowInputs& inputs, float* y, int64_t stride)
{
    int64_t j = 0;
    for (; j + 4 <= inputs.n; j += 4)
        int8Dots(form, 4, packed, spanScales, spanBiases, inputs, j, y + j * stride, stride);
    switch (inputs.n - j) {
    case 3: int8Dots(form, 3, packed, spanScales, spanBiases, inputs, j, y + j * stride, stride); break;
    case 2: int8Dots(form, 2, packed, spanScales, spanBiases, inputs, j, y + j * stride, stride); break;
    case 1: int8Dots(form, 1, packed, spanScales, spanBiases, inputs, j, y + j * stride, stride); break;
    default: break;
    }
}

void int8RowBlockDots(Int8RowForm form, const uint8_t* packed, const uint8_t* scales, const uint8_t* biases, int64_t rows,
    const Int8RowInputs& inputs, float* y, int64_t stride)
{
    const int64_t spans = inputs.spans, half = inputs.k / 2;
    const size_t valueBytes = static_cast<size_t>(2 * spans);
#if defined(__x86_64__)
    if (form == Int8RowForm::vnni) {
        int8BlockDotsVnni(packed, scales, biases, rows, inputs, y, stride);
        return;
    }
    if (form == Int8RowForm::avx2) {
        int8BlockDotsAvx2(packed, scales, biases, rows, inputs, y, stride);
        return;
    }
#endif
    thread_local std::vector<float> values;
    values.resize(static_cast<size_t>(2 * spans));
    const auto widen = [&](const uint8_t* src, float* dst) {
        for (int64_t c = 0; c < spans; ++c) {
            uint16_t bits16;
            std::memcpy(&bits16, src + 2 * c, 2);
            const uint32_t bits = static_cast<uint32_t>(bits16) << 16;
            std::memcpy(dst + c, &bits, 4);
        }
    };
    for (int64_t r = 0; r < rows; ++r) {
        widen(scales + static_cast<size_t>(r) * valueBytes, values.data());
        widen(biases + static_cast<size_t>(r) * valueBytes, values.data() + spans);
        int8RowDots(form, packed + r * half, values.data(), values.data() + spans, inputs, y + r, stride);
    }
}

} // namespace vellumo::inference
