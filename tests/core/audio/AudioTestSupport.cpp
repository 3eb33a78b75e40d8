/*
 * Reads tracks back whole, and makes and measures the sines that tests compare them with. The
 * generator and the error measure share one formula counted from frame 0, so a signal built in
 * pieces can be checked as one run.
 */
#include "AudioTestSupport.h"

#include <sndfile.h>

#include <algorithm>

namespace vellumo::test {

ReadTrack readTrack(const std::filesystem::path& path)
{
    ReadTrack track;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // The caller sees opened still false and no samples.
    if (!file) {
        return track;
    }
    track.opened = true;
    track.sampleRate = info.samplerate;
    track.channels = info.channels;
    std::vector<float> chunk(4096 * static_cast<std::size_t>(info.channels));
    sf_count_t n = 0;
    while ((n = sf_readf_float(file, chunk.data(), 4096)) > 0) {
        // The last read may be short: 5000 frames arrive as 4096 and then 904.
        track.samples.insert(track.samples.end(), chunk.begin(), chunk.begin() + n * info.channels);
    }
    sf_close(file);
    return track;
}

AudioBuffer sineBuffer(AudioFormat format, std::size_t frames, double frequency, double amplitude, std::size_t first)
{
    AudioBuffer buffer{format, {}};
    buffer.samples.reserve(frames * static_cast<std::size_t>(format.channelCount));
    for (std::size_t f = 0; f < frames; ++f) {
        // Counting from `first` keeps the phase going across buffers: at 48000 Hz, a buffer with
        // first 480 starts at 0.01 s.
        const double t = static_cast<double>(first + f) / format.sampleRate;
        const auto value = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * t));
        for (int c = 0; c < format.channelCount; ++c) {
            buffer.samples.push_back(value);
        }
    }
    return buffer;
}

double sineError(const std::vector<float>& samples, int channels, int channel, double rate, double frequency,
                 double amplitude, std::size_t from, std::size_t to)
{
    double worst = 0;
    for (std::size_t f = from; f < to; ++f) {
        const double expected = amplitude * std::sin(2 * std::numbers::pi * frequency * static_cast<double>(f) / rate);
        // Not bounds-checked, so `to` must not exceed the frames held. Frame 10, channel 1 of
        // stereo is index 21.
        const double actual = samples[f * static_cast<std::size_t>(channels) + static_cast<std::size_t>(channel)];
        worst = std::max(worst, std::fabs(actual - expected));
    }
    return worst;
}

double rms(const float* samples, std::size_t count)
{
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    // No samples give 0 instead of a division by zero.
    return count ? std::sqrt(sum / static_cast<double>(count)) : 0;
}

} // namespace vellumo::test
