#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace vellumo::inference {

// Kaldi-style log-mel filterbank of 16 kHz audio, as the speaker-embedding network was trained on:
// 25 ms frames every 10 ms (frames that would run past the end are dropped), no dither, per-frame
// DC removal, pre-emphasis 0.97, Hamming window, 512-point power spectrum, 80 triangular mel bins
// from 20 Hz to Nyquist, natural log floored at FLT_EPSILON. Samples are in [-1, 1] and scaled
// to the 16-bit range first.
class Fbank {
public:
    static constexpr int64_t kBins = 80;
    static constexpr int64_t kFrameLength = 400;
    static constexpr int64_t kFrameShift = 160;

    Fbank();

    // Frames for n samples; 0 when n is shorter than one frame.
    static int64_t frames(int64_t samples);
    // [frames × 80], row-major. With `normalise`, each bin's mean over all frames is subtracted.
    std::vector<float> compute(const float* samples, int64_t count, bool normalise) const;
    // The same into `out`, whose storage is reused when it is large enough.
    void compute(const float* samples, int64_t count, bool normalise, std::vector<float>& out) const;
    // Subtracts each bin's mean over `frames` rows [frames × 80] in place. Frames depend only on
    // their own samples, so rows cut from a longer computation and normalised here equal those
    // computed and normalised alone.
    static void subtractMeans(float* rows, int64_t frames);

private:
    void fft(std::vector<std::complex<double>>& a) const;

    std::vector<double> window_;
    std::vector<std::vector<double>> banks_; // [80][257]
    std::vector<int64_t> bankFirst_, bankLast_;
    std::vector<std::complex<double>> twiddles_;
    std::vector<uint32_t> bitReverse_;
};

} // namespace vellumo::inference
