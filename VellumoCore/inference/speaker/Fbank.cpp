#include "inference/speaker/Fbank.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vellumo::inference {

namespace {

constexpr int64_t kFftSize = 512;
constexpr int64_t kFftBins = kFftSize / 2 + 1;
constexpr int64_t kHalf = kFftSize / 2;

double melOf(double hz)
{
    return 1127.0 * std::log(1.0 + hz / 700.0);
}

} // namespace

Fbank::Fbank()
{
    window_.resize(kFrameLength);
    for (int64_t n = 0; n < kFrameLength; ++n)
        window_[static_cast<size_t>(n)] = 0.54 - 0.46 * std::cos(2 * std::numbers::pi * static_cast<double>(n) / (kFrameLength - 1));

    const double low = melOf(20.0), high = melOf(8000.0);
    const double delta = (high - low) / (kBins + 1);
    banks_.assign(kBins, std::vector<double>(kFftBins, 0.0));
    bankFirst_.assign(kBins, kFftBins);
    bankLast_.assign(kBins, 0);
    for (int64_t m = 0; m < kBins; ++m) {
        const double left = low + static_cast<double>(m) * delta, centre = left + delta, right = centre + delta;
        // The Nyquist bin carries no weight.
        for (int64_t k = 0; k < kFftBins - 1; ++k) {
            const double mel = melOf(16000.0 / kFftSize * static_cast<double>(k));
            const double w = std::max(0.0, std::min((mel - left) / (centre - left), (right - mel) / (right - centre)));
            if (w > 0) {
                banks_[static_cast<size_t>(m)][static_cast<size_t>(k)] = w;
                bankFirst_[static_cast<size_t>(m)] = std::min(bankFirst_[static_cast<size_t>(m)], k);
                bankLast_[static_cast<size_t>(m)] = std::max(bankLast_[static_cast<size_t>(m)], k);
            }
        }
    }

    twiddles_.resize(kFftSize / 2);
    for (int64_t k = 0; k < kFftSize / 2; ++k)
        twiddles_[static_cast<size_t>(k)] = std::polar(1.0, -2 * std::numbers::pi * static_cast<double>(k) / kFftSize);
    bitReverse_.resize(kHalf);
    for (uint32_t i = 0; i < kHalf; ++i) {
        uint32_t r = 0;
        for (uint32_t bit = 1, j = kHalf >> 1; j; bit <<= 1, j >>= 1)
            if (i & bit)
                r |= j;
        bitReverse_[i] = r;
    }
}

int64_t Fbank::frames(int64_t samples)
{
    return samples < kFrameLength ? 0 : 1 + (samples - kFrameLength) / kFrameShift;
}

void Fbank::fft(std::vector<std::complex<double>>& a) const
{
    // Radix-2 over the first kHalf values: twiddle j·step of the full size is e^{-2πij/kHalf·step/2}.
    for (uint32_t i = 0; i < kHalf; ++i)
        if (i < bitReverse_[i])
            std::swap(a[i], a[bitReverse_[i]]);
    for (int64_t len = 2; len <= kHalf; len <<= 1) {
        const int64_t step = kFftSize / len;
        for (int64_t i = 0; i < kHalf; i += len) {
            for (int64_t j = 0; j < len / 2; ++j) {
                const auto w = twiddles_[static_cast<size_t>(j * step)];
                const auto u = a[static_cast<size_t>(i + j)];
                const auto v = a[static_cast<size_t>(i + j + len / 2)] * w;
                a[static_cast<size_t>(i + j)] = u + v;
                a[static_cast<size_t>(i + j + len / 2)] = u - v;
            }
        }
    }
}

std::vector<float> Fbank::compute(const float* samples, int64_t count, bool normalise) const
{
    std::vector<float> out;
    compute(samples, count, normalise, out);
    return out;
}

void Fbank::compute(const float* samples, int64_t count, bool normalise, std::vector<float>& out) const
{
    const int64_t n = frames(count);
    out.resize(static_cast<size_t>(n * kBins));
    std::vector<double> frame(kFrameLength);
    std::vector<std::complex<double>> spectrum(kHalf);
    std::vector<double> power(kFftBins);
    for (int64_t f = 0; f < n; ++f) {
        const float* x = samples + f * kFrameShift;
        double mean = 0;
        for (int64_t j = 0; j < kFrameLength; ++j) {
            frame[static_cast<size_t>(j)] = static_cast<double>(x[j]) * 32768.0;
            mean += frame[static_cast<size_t>(j)];
        }
        mean /= kFrameLength;
        for (auto& v : frame)
            v -= mean;
        for (int64_t j = kFrameLength - 1; j > 0; --j)
            frame[static_cast<size_t>(j)] -= 0.97 * frame[static_cast<size_t>(j - 1)];
        frame[0] -= 0.97 * frame[0];
        // The real frame as kHalf complex values (even samples real, odd ones imaginary), one
        // transform of half the size, then the two interleaved spectra taken apart:
        // X[k] = E[k] + e^{-2πik/N} O[k], E[k] = (Z[k] + Z*[h-k]) / 2, O[k] = (Z[k] - Z*[h-k]) / 2i.
        auto sample = [&](int64_t j) { return j < kFrameLength ? frame[static_cast<size_t>(j)] * window_[static_cast<size_t>(j)] : 0.0; };
        for (int64_t j = 0; j < kHalf; ++j)
            spectrum[static_cast<size_t>(j)] = {sample(2 * j), sample(2 * j + 1)};
        fft(spectrum);
        for (int64_t k = 0; k <= kHalf; ++k) {
            const auto z = spectrum[static_cast<size_t>(k % kHalf)];
            const auto mirror = std::conj(spectrum[static_cast<size_t>((kHalf - k) % kHalf)]);
            const auto even = 0.5 * (z + mirror);
            const auto odd = std::complex<double>(0.0, -0.5) * (z - mirror);
            const auto x = k < kHalf ? even + twiddles_[static_cast<size_t>(k)] * odd : even - odd;
            power[static_cast<size_t>(k)] = std::norm(x);
        }
        float* row = out.data() + f * kBins;
        for (int64_t m = 0; m < kBins; ++m) {
            double energy = 0;
            const auto& bank = banks_[static_cast<size_t>(m)];
            for (int64_t k = bankFirst_[static_cast<size_t>(m)]; k <= bankLast_[static_cast<size_t>(m)]; ++k)
                energy += bank[static_cast<size_t>(k)] * power[static_cast<size_t>(k)];
            row[m] = static_cast<float>(std::log(std::max(energy, 1.1920928955078125e-07)));
        }
    }
    if (normalise)
        subtractMeans(out.data(), n);
}

void Fbank::subtractMeans(float* rows, int64_t frames)
{
    if (frames <= 0)
        return;
    for (int64_t m = 0; m < kBins; ++m) {
        double mean = 0;
        for (int64_t f = 0; f < frames; ++f)
            mean += rows[f * kBins + m];
        mean /= static_cast<double>(frames);
        for (int64_t f = 0; f < frames; ++f)
            rows[f * kBins + m] -= static_cast<float>(mean);
    }
}

} // namespace vellumo::inference
