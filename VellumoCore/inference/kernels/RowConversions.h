#pragma once

#include "inference/runtime/Tensor.h"

#include <cstdint>

namespace vellumo::inference {

// Converts one stored row of `n` values to 32-bit floats.
void dequantizeRow(DType type, const uint8_t* src, float* dst, int64_t n);
// Encodes `n` floats (n a multiple of 32 for quantised types) into the stored form.
void quantizeRow(DType type, const float* src, uint8_t* dst, int64_t n);

} // namespace vellumo::inference
