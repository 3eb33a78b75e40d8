#include "inference/runtime/Tensor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>


namespace vellumo::inference {

namespace {

// Table of all 65536 half values: a lookup is cheaper than bit fiddling on machines without F16C.
struct HalfTable {
    float values[65536];
    HalfTable()
    {
        for (uint32_t h = 0; h < 65536; ++h) {
            const uint32_t sign = (h & 0x8000u) << 16;
            uint32_t exponent = (h >> 10) & 0x1f;
            uint32_t mantissa = h & 0x3ff;
            uint32_t bits;
            if (exponent == 0) {
                if (mantissa == 0) {
                    bits = sign;
                } else {
                    exponent = 127 - 15 + 1;
                    while ((mantissa & 0x400u) == 0) {
                        mantissa <<= 1;
                        --exponent;
                    }
                    mantissa &= 0x3ff;
                    bits = sign | (exponent << 23) | (mantissa << 13);
                }
            } else if (exponent == 31) {
                bits = sign | 0x7f800000u | (mantissa << 13);
            } else {
                bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
            }
            std::memcpy(&values[h], &bits, sizeof bits);
        }
    }
};

const HalfTable& halfTable()
{
    static const HalfTable table;
    return table;
}

// Block layouts: Q8_0 = half scale + 32 signed bytes; Q5_0 = half scale + 32 high bits + 16 bytes of
// low nibbles (element j in the low nibble, element j+16 in the high nibble), values offset by 16.
constexpr size_t kQ8Bytes = 2 + 32;
constexpr size_t kQ5Bytes = 2 + 4 + 16;


} // namespace

bool isSupportedDType(int32_t code)
{
    return code == 0 || code == 1 || code == 6 || code == 8;
}

const char* dtypeName(DType type)
{
    switch (type) {
    case DType::F32: return "f32";
    case DType::F16: return "f16";
    case DType::Q5_0: return "q5_0";
    case DType::Q8_0: return "q8_0";
    }
    return "?";
}

size_t rowBytes(DType type, int64_t elements)
{
    const auto n = static_cast<size_t>(elements);
    switch (type) {
    case DType::F32: return n * 4;
    case DType::F16: return n * 2;
    case DType::Q5_0: return n / kQuantBlock * kQ5Bytes;
    case DType::Q8_0: return n / kQuantBlock * kQ8Bytes;
    }
    return 0;
}

std::string TensorView::shapeText() const
{
    std::string text = "[";
    for (int i = 0; i < dims; ++i)
        text += fmt::format("{}{}", i ? ", " : "", ne[static_cast<size_t>(i)]);
    return text + "]";
}

float halfToFloat(uint16_t h)
{
    return halfTable().values[h];
}

uint16_t floatToHalf(float f)
{
    uint32_t x;
    std::memcpy(&x, &f, sizeof x);
    const uint32_t sign = (x >> 16) & 0x8000u;
    const uint32_t absx = x & 0x7fffffffu;
    if (absx >= 0x7f800000u) // inf or nan
        return static_cast<uint16_t>(sign | 0x7c00u | (absx > 0x7f800000u ? 0x200u : 0u));
    if (absx >= 0x477ff000u) // rounds past the largest half
        return static_cast<uint16_t>(sign | 0x7c00u);
    if (absx < 0x38800000u) { // subnormal half or zero
        float a;
        std::memcpy(&a, &absx, sizeof a);
        const auto m = static_cast<uint32_t>(std::nearbyint(a * 16777216.0f)); // 2^24
        return static_cast<uint16_t>(sign | m);
    }
    // Round to nearest even on the 13 dropped mantissa bits.
    const uint32_t rounded = absx + 0xfffu + ((absx >> 13) & 1u);
    return static_cast<uint16_t>(sign | ((rounded - 0x38000000u) >> 13));
}

void encodeRow(DType type, const float* src, uint8_t* dst, int64_t n)
{
    switch (type) {
    case DType::F32:
        std::memcpy(dst, src, static_cast<size_t>(n) * 4);
        return;
    case DType::F16: {
        for (int64_t i = 0; i < n; ++i) {
            const uint16_t h = floatToHalf(src[i]);
            std::memcpy(dst + 2 * i, &h, 2);
        }
        return;
    }
    case DType::Q8_0:
        for (int64_t b = 0; b < n / kQuantBlock; ++b) {
            const float* x = src + b * kQuantBlock;
            uint8_t* block = dst + static_cast<size_t>(b) * kQ8Bytes;
            float amax = 0;
            for (int j = 0; j < 32; ++j)
                amax = std::max(amax, std::fabs(x[j]));
            const float d = amax / 127.0f;
            const float id = d != 0 ? 1.0f / d : 0.0f;
            const uint16_t hd = floatToHalf(d);
            std::memcpy(block, &hd, 2);
            for (int j = 0; j < 32; ++j)
                block[2 + j] = static_cast<uint8_t>(static_cast<int8_t>(std::lround(x[j] * id)));
        }
        return;
    case DType::Q5_0:
        for (int64_t b = 0; b < n / kQuantBlock; ++b) {
            const float* x = src + b * kQuantBlock;
            uint8_t* block = dst + static_cast<size_t>(b) * kQ5Bytes;
            // The value of largest magnitude maps to -16 so the full signed range is used.
            float max = 0, amax = 0;
            for (int j = 0; j < 32; ++j) {
                if (std::fabs(x[j]) > amax) {
                    amax = std::fabs(x[j]);
                    max = x[j];
                }
            }
            const float d = max / -16.0f;
            const float id = d != 0 ? 1.0f / d : 0.0f;
            const uint16_t hd = floatToHalf(d);
            std::memcpy(block, &hd, 2);
            uint32_t high = 0;
            uint8_t* qs = block + 6;
            for (int j = 0; j < 16; ++j) {
                const int q0 = std::clamp(static_cast<int>(x[j] * id + 16.5f), 0, 31);
                const int q1 = std::clamp(static_cast<int>(x[j + 16] * id + 16.5f), 0, 31);
                qs[j] = static_cast<uint8_t>((q0 & 0x0f) | ((q1 & 0x0f) << 4));
                high |= static_cast<uint32_t>((q0 >> 4) & 1) << j;
                high |= static_cast<uint32_t>((q1 >> 4) & 1) << (j + 16);
            }
            std::memcpy(block + 2, &high, 4);
        }
        return;
    }
}

} // namespace vellumo::inference
