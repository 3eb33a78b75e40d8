#pragma once

#include "audio/AudioBuffer.h"

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

namespace vellumo::test {

// A track file read back whole.
struct ReadTrack {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples; // interleaved
    bool opened = false;

    std::size_t frames() const { return channels > 0 ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

ReadTrack readTrack(const std::filesystem::path& path);

// A sine of `frequency` Hz and `amplitude`, the same on every channel, starting at frame `first`.
AudioBuffer sineBuffer(AudioFormat format, std::size_t frames, double frequency, double amplitude,
                       std::size_t first = 0);

// The largest difference between `samples` (channel `channel` of an interleaved run starting at
// frame 0) and the sine it should hold, over frames [from, to).
double sineError(const std::vector<float>& samples, int channels, int channel, double rate, double frequency,
                 double amplitude, std::size_t from, std::size_t to);

double rms(const float* samples, std::size_t count);

} // namespace vellumo::test
