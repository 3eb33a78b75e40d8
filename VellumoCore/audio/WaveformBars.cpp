/*
 * Keeps waveform bar heights within 0 to 1 and derives repeatable bars from a text. placeholder
 * hashes the text into a seed for placeholderBars, which steps a generator once per bar.
 */
#include "audio/WaveformBars.h"

#include <algorithm>
#include <cmath>

namespace vellumo {

WaveformBars::WaveformBars(std::vector<float> values) : heights(std::move(values))
{
    for (float& h : heights) {
        h = std::isnan(h) ? 0.0f : std::clamp(h, 0.0f, 1.0f);
    }
}

WaveformBars WaveformBars::placeholder(std::string_view seed, int count)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL; // FNV-1a
    for (const char c : seed) {
        // The cast gives bytes above 127 the same value whether char is signed or not.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return placeholderBars(hash, count);
}

WaveformBars WaveformBars::placeholderBars(std::uint64_t seed, int count)
{
    if (count <= 0) {
        return WaveformBars{};
    }
    constexpr std::uint64_t multiplier = 0x5851f42d4c957f2dULL;
    constexpr std::uint64_t increment = 0x14057b7ef767814fULL;
    std::uint64_t state = seed * multiplier + 1;
    std::vector<float> heights;
    heights.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        state = state * multiplier + increment;
        // The low bits of such a generator repeat soonest, so the upper ones are used.
        const float unit = static_cast<float>((state >> 33) % 1000) / 1000.0f;
        // Heights run from 0.18 to just under 1; a unit of 0.5 gives 0.59.
        heights.push_back(unit * 0.82f + 0.18f);
    }
    return WaveformBars(std::move(heights));
}

} // namespace vellumo
