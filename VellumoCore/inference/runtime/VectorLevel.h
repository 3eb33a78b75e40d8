#pragma once

namespace vellumo::inference {

// The widest vector kernels our runtimes may use. `avx2` stands for AVX2 with FMA and F16C.
enum class VectorLevel { portable = 0, avx2 = 1, avx512 = 2 };

// What this processor runs (from the one probe in CpuFeatures), lowered to the ceiling if one was set.
VectorLevel vectorLevel();
bool atLeast(VectorLevel level);

// Lowers (or raises back) the ceiling; returns the previous one. Lets one machine check every
// family of kernels against the others; not for use while kernels run on other threads.
VectorLevel limitVectorLevel(VectorLevel ceiling);

} // namespace vellumo::inference
