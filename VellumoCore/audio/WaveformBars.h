#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vellumo {

// The bar heights (each 0...1) that every waveform draws.
struct WaveformBars {
    std::vector<float> heights;

    WaveformBars() = default;
    // Clamps each height to 0...1; NaN becomes 0.
    explicit WaveformBars(std::vector<float> heights);

    bool operator==(const WaveformBars&) const = default;

    // Deterministic placeholder bars for a text (the same on every run and platform).
    static WaveformBars placeholder(std::string_view seed, int count);
    static WaveformBars placeholderBars(std::uint64_t seed, int count);
};

} // namespace vellumo
