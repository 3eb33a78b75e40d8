#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace vellumo {

// The shape of a stream of samples. Samples are always 32-bit float, interleaved:
// that is what the sound server hands us and what the track files take.
struct AudioFormat {
    double sampleRate = 0;
    int channelCount = 0;

    bool operator==(const AudioFormat&) const = default;
    bool isValid() const;
};

// A read-only look at one buffer of interleaved samples: frames × channelCount floats.
struct AudioBufferView {
    AudioFormat format;
    const float* samples = nullptr;
    std::size_t frames = 0;
};

// One buffer that owns its samples.
struct AudioBuffer {
    AudioFormat format;
    std::vector<float> samples; // frames × channelCount, interleaved

    std::size_t frames() const;
    AudioBufferView view() const { return {format, samples.data(), frames()}; }
};

// A deep copy of a buffer; none for a buffer of zero frames or one without samples.
std::optional<AudioBuffer> copyPCMBuffer(const AudioBufferView& buffer);

} // namespace vellumo
