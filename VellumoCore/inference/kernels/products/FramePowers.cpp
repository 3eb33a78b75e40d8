#include "inference/kernels/products/FramePowers.h"

#include "inference/kernels/products/MatrixProducts.h"

#include <algorithm>
#include <cmath>

namespace vellumo::inference {

void framePowers(ThreadPool& pool, const float* audio, int64_t frames, int64_t hop, const std::vector<double>& window,
    const std::function<void(int64_t, int64_t, const float*)>& consume)
{
    const auto fft = static_cast<int64_t>(window.size());
    const int64_t freqs = fft / 2 + 1;
    std::vector<float> basis(static_cast<size_t>(fft * 2 * freqs));
    for (int64_t n = 0; n < fft; ++n) {
        const double w = window[static_cast<size_t>(n)];
        for (int64_t k = 0; k < freqs; ++k) {
            const double a = 2 * M_PI * static_cast<double>((k * n) % fft) / static_cast<double>(fft);
            basis[static_cast<size_t>(n * 2 * freqs + k)] = static_cast<float>(w * std::cos(a));
            basis[static_cast<size_t>(n * 2 * freqs + freqs + k)] = static_cast<float>(-w * std::sin(a));
        }
    }
    constexpr int64_t chunk = 1024;
    std::vector<float> framesBuffer(static_cast<size_t>(chunk * fft));
    std::vector<float> spectrum(static_cast<size_t>(chunk * 2 * freqs));
    std::vector<float> power(static_cast<size_t>(chunk * freqs));
    for (int64_t f0 = 0; f0 < frames; f0 += chunk) {
        const int64_t n = std::min(chunk, frames - f0);
        // Frames overlap in the audio; BLAS wants them laid out one after another.
        for (int64_t i = 0; i < n; ++i)
            std::copy_n(audio + (f0 + i) * hop, fft, framesBuffer.begin() + i * fft);
        gemm(pool, false, n, 2 * freqs, fft, 1.0f, framesBuffer.data(), fft, basis.data(), 2 * freqs, 0.0f,
            spectrum.data(), 2 * freqs);
        for (int64_t i = 0; i < n; ++i)
            for (int64_t k = 0; k < freqs; ++k) {
                const float re = spectrum[static_cast<size_t>(i * 2 * freqs + k)];
                const float im = spectrum[static_cast<size_t>(i * 2 * freqs + freqs + k)];
                power[static_cast<size_t>(i * freqs + k)] = re * re + im * im;
            }
        consume(f0, n, power.data());
    }
}

} // namespace vellumo::inference
