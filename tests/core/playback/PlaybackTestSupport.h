#pragma once

// Track files with known sound at known moments, for the playback tests.

#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <vector>

namespace vellumo::test {

// A short tone burst: where it starts in the file and at what pitch.
struct Burst {
    double at = 0;
    double frequency = 440;
};

// Writes `seconds` of silence holding 30 ms bursts at the given moments, as Ogg Opus (what the
// recorders write) or as float WAV (exact samples). False when the file could not be written.
inline bool writeBurstTrack(const std::filesystem::path& file, double seconds, const std::vector<Burst>& bursts,
                            int channels, bool opus = true, int rate = 48000)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = opus ? (SF_FORMAT_OGG | SF_FORMAT_OPUS) : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    SNDFILE* handle = sf_open(file.c_str(), SFM_WRITE, &info);
    if (handle == nullptr) return false;
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::vector<float> samples(frames * static_cast<std::size_t>(channels), 0.0f);
    const auto burstFrames = static_cast<std::size_t>(0.03 * rate);
    for (const auto& burst : bursts) {
        const auto first = static_cast<std::size_t>(std::llround(burst.at * rate));
        for (std::size_t i = 0; i < burstFrames && first + i < frames; ++i) {
            const float value =
                0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * burst.frequency * static_cast<double>(i) / rate));
            for (int c = 0; c < channels; ++c) samples[(first + i) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = value;
        }
    }
    const auto written = sf_writef_float(handle, samples.data(), static_cast<sf_count_t>(frames));
    sf_close(handle);
    return written == static_cast<sf_count_t>(frames);
}

} // namespace vellumo::test
