#pragma once

#include "inference/runtime/VectorLevel.h"

namespace vellumo::inference {

// What the processor offers the kernels, probed once per process. Every kernel choice reads
// `cpuFeatures()`, which is this lowered to the vector level's ceiling, so a test that lowers the
// ceiling reaches every family of kernels, not only those that ask for the level by name.
struct CpuFeatures {
    // AVX2 with FMA and F16C: the `avx2` vector level.
    bool avx2 = false, fma = false, f16c = false;
    // AVX-512 foundation and the extensions our kernels use; `avx512f` is the `avx512` level.
    bool avx512f = false, avx512bw = false, avx512dq = false, avx512vl = false;
    bool avx512vnni = false, avx512bf16 = false;
    // The tile unit with its integer and bfloat16 products, true only once Linux granted this
    // process the tile registers' state.
    bool amxInt8 = false, amxBf16 = false;

    bool hasAvx2Fma() const { return avx2 && fma; }
    bool hasAvx512Bw() const { return avx512f && avx512bw; }
};

// The processor's features as probed, whatever the ceiling.
const CpuFeatures& detectedCpuFeatures();

// The features kernels may use now: those probed, less any above the vector level's ceiling.
const CpuFeatures& cpuFeatures();
// The features kernels may use under a given ceiling (the kernel table is filled from these).
const CpuFeatures& cpuFeaturesAt(VectorLevel ceiling);

} // namespace vellumo::inference
