#pragma once

#include <cstdint>
#include <span>

namespace vellumo {

// The centre of the quietest 1,600-sample window (0.1 s at 16 kHz) lying inside [from, to),
// the earliest on ties; the middle of the range when it is too short for a window. Bounds are
// clamped to the samples.
std::int64_t quietestPoint(std::span<const float> samples, std::int64_t from, std::int64_t to);

} // namespace vellumo
