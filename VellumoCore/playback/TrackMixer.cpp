#include "playback/TrackMixer.h"

#include "audio/Resampler.h"
#include "audio/SoundFileReading.h"

#include <algorithm>
#include <cmath>

namespace vellumo {

namespace {

constexpr sf_count_t readChunk = 2048;

} // namespace

struct TrackMixer::Source {
    MeetingTrack track;
    SoundFileHandle file{nullptr, &sf_close};
    int channels = 0;
    std::unique_ptr<Resampler> resampler;
    std::int64_t leadFrames = 0; // output frames of silence still to come before the audio
    std::int64_t remaining = 0;  // source frames still to read
    bool flushed = false;
    std::vector<float> input;
    std::vector<float> ready; // converted output frames not yet mixed
    std::size_t readyOffset = 0;

    bool ended() const { return leadFrames == 0 && flushed && readyOffset >= ready.size(); }

    // Converts the next chunk of the file; at the end of the segment (or of a file that stops
    // reading early) flushes the resampler's tail.
    void supply()
    {
        if (flushed) return;
        ready.erase(ready.begin(), ready.begin() + static_cast<std::ptrdiff_t>(readyOffset));
        readyOffset = 0;
        if (remaining > 0) {
            const sf_count_t want = std::min<sf_count_t>(readChunk, remaining);
            input.resize(static_cast<std::size_t>(want * channels));
            const sf_count_t got = sf_readf_float(file.get(), input.data(), want);
            if (got > 0) {
                remaining -= got;
                if (resampler->process(input.data(), static_cast<std::size_t>(got), ready)) return;
            }
            remaining = 0; // a read or conversion failure ends this track here
        }
        resampler->flush(ready);
        flushed = true;
    }
};

TrackMixer::TrackMixer(const std::vector<TrackSegment>& segments, AudioFormat output) : output_(output)
{
    for (const auto& segment : segments) {
        auto source = std::make_unique<Source>();
        source->track = segment.track;
        SF_INFO info{};
        source->file = openSoundFileForReading(segment.file, info);
        if (!source->file || info.channels <= 0 || info.samplerate <= 0) continue;
        if (segment.startFrame > 0 && sf_seek(source->file.get(), segment.startFrame, SEEK_SET) != segment.startFrame)
            continue;
        source->channels = info.channels;
        source->resampler = Resampler::make({static_cast<double>(info.samplerate), info.channels}, output_,
                                            Resampler::Quality::track);
        if (!source->resampler) continue;
        source->remaining = std::max<std::int64_t>(0, std::min(segment.frameCount, info.frames - segment.startFrame));
        source->leadFrames = std::llround(std::max(0.0, segment.delaySeconds) * output_.sampleRate);
        sources_.push_back(std::move(source));
    }
}

TrackMixer::~TrackMixer() = default;

std::vector<MeetingTrack> TrackMixer::playing() const
{
    std::vector<MeetingTrack> tracks;
    for (const auto& source : sources_) tracks.push_back(source->track);
    return tracks;
}

std::size_t TrackMixer::render(float* out, std::size_t frames)
{
    const auto channels = static_cast<std::size_t>(output_.channelCount);
    std::fill(out, out + frames * channels, 0.0f);
    std::size_t written = 0;
    for (auto& source : sources_) {
        std::size_t at = 0;
        // Silence before the track begins.
        const auto lead = static_cast<std::size_t>(std::min<std::int64_t>(source->leadFrames, static_cast<std::int64_t>(frames)));
        source->leadFrames -= static_cast<std::int64_t>(lead);
        at += lead;
        while (at < frames) {
            if (source->readyOffset >= source->ready.size()) {
                if (source->flushed) break;
                source->supply();
                continue;
            }
            const std::size_t available = (source->ready.size() - source->readyOffset) / channels;
            const std::size_t take = std::min(available, frames - at);
            const float* from = source->ready.data() + source->readyOffset;
            float* to = out + at * channels;
            for (std::size_t i = 0; i < take * channels; ++i) to[i] += from[i];
            source->readyOffset += take * channels;
            at += take;
        }
        written = std::max(written, at);
    }
    for (std::size_t i = 0; i < written * channels; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
    return written;
}

} // namespace vellumo
