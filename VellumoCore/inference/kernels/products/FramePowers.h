#pragma once

#include "inference/runtime/ThreadPool.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace vellumo::inference {

// Power spectra of overlapping frames: frame i is audio[i·hop, i·hop + window.size()) times the
// window, transformed as a product with a DFT basis. `consume` receives them in blocks of frames:
// (first frame, frame count, count × (window.size()/2 + 1) powers).
void framePowers(ThreadPool& pool, const float* audio, int64_t frames, int64_t hop, const std::vector<double>& window,
    const std::function<void(int64_t, int64_t, const float*)>& consume);

} // namespace vellumo::inference
