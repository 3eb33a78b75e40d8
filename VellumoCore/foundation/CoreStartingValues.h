#pragma once

#include <cstdint>
#include <string_view>

namespace vellumo {

// Starting values several components share, declared once.
struct CoreStartingValues {
    // The system-audio recorder's level scratch area, in 32-bit float samples; tap
    // buffers longer than this are not metered.
    static constexpr std::uint32_t levelScratchSamples = 65535;
    // Model names of the streaming speech engine and the offline diarizer.
    static constexpr std::string_view streamingSpeechModelName = "parakeet-tdt-0.6b-v3-coreml";
    static constexpr std::string_view offlineDiarizerModelName = "speaker-diarization-coreml-offline";
    // A transcript or meeting query made without a limit lists at most this many rows.
    static constexpr int defaultQueryLimit = 50;
    static constexpr int defaultQueryOffset = 0;
};

} // namespace vellumo
