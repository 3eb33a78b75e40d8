#pragma once

#include <cstdint>

namespace vellumo {

// The one audio format in which recorders feed live listeners and speech engines
// read finished tracks: 32-bit float samples, 16 kHz, one channel, not interleaved.
struct AnalysisAudioFormat {
    static constexpr double sampleRate = 16000.0;
    static constexpr std::uint32_t channelCount = 1;
    static constexpr std::uint32_t bitsPerSample = 32;
    static constexpr bool floatingPoint = true;
    static constexpr bool interleaved = false;
};

} // namespace vellumo
