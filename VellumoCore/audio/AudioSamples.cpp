/*
 * Loads a whole track into memory by pulling resampled blocks from a reader until it has no more.
 */
#include "audio/AudioSamples.h"

#include "audio/ResampledReader.h"

#include <algorithm>
#include <cmath>

namespace vellumo {

std::vector<float> AudioSamples::read(const std::filesystem::path& url)
{
    ResampledReader reader(url);
    const std::int64_t frames = reader.endFrame();
    if (frames < 1) throw SamplesError(SamplesError::Kind::empty, url);

    constexpr std::size_t bufferFrames = 16000;
    // Output size plus one spare block: 480,000 frames at 48 kHz need 160,000 samples, so 176,000
    // are reserved.
    const double expected =
        static_cast<double>(frames) / reader.inputFormat().sampleRate * ResampledReader::outputRate + bufferFrames;
    std::vector<float> samples;
    // Converting a non-finite or negative double to an integer size is undefined.
    if (std::isfinite(expected) && expected > 0) samples.reserve(static_cast<std::size_t>(expected));
    while (auto buffer = reader.read(bufferFrames)) {
        samples.insert(samples.end(), buffer->begin(), buffer->end());
    }
    return samples;
}

} // namespace vellumo
