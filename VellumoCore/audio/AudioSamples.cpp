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
    const double expected =
        static_cast<double>(frames) / reader.inputFormat().sampleRate * ResampledReader::outputRate + bufferFrames;
    std::vector<float> samples;
    if (std::isfinite(expected) && expected > 0) samples.reserve(static_cast<std::size_t>(expected));
    while (auto buffer = reader.read(bufferFrames)) {
        samples.insert(samples.end(), buffer->begin(), buffer->end());
    }
    return samples;
}

std::int64_t AudioSamples::quietestPoint(const std::vector<float>& samples, std::int64_t from, std::int64_t to)
{
    constexpr std::int64_t window = 1600;
    if (from == to) return from;
    const std::int64_t start = std::max<std::int64_t>(from, 0);
    const std::int64_t end = std::min<std::int64_t>(to, static_cast<std::int64_t>(samples.size()));
    if (start >= end) return from;
    if (end - start <= window) return (start + end) / 2;

    auto energyOf = [&](std::int64_t i) {
        const double s = samples[static_cast<std::size_t>(i)];
        return s * s;
    };
    double energy = 0;
    for (std::int64_t i = start; i < start + window; ++i) energy += energyOf(i);
    double quietest = energy;
    std::int64_t best = start;
    for (std::int64_t at = start + 1; at + window <= end; ++at) {
        energy += energyOf(at + window - 1) - energyOf(at - 1);
        if (energy < quietest) {
            quietest = energy;
            best = at;
        }
    }
    return best + window / 2;
}

} // namespace vellumo
