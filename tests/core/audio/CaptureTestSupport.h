#pragma once

// Helpers for the recorder tests against the private sound server: reading a track back,
// measuring what it holds, and waiting (bounded) for asynchronous effects.

#include "TestSupport.h"
#include "log/PipelineLog.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vellumo::test {

struct TrackAudio {
    int channels = 0;
    double rate = 0;
    std::vector<float> mono; // channels averaged

    double seconds() const { return rate > 0 ? static_cast<double>(mono.size()) / rate : 0; }
    // Samples of [from, to) seconds, clipped to the track.
    std::vector<float> span(double from, double to) const
    {
        const auto begin = static_cast<std::size_t>(std::max(0.0, from * rate));
        const auto end = static_cast<std::size_t>(std::max(0.0, to * rate));
        if (begin >= mono.size()) return {};
        return {mono.begin() + static_cast<std::ptrdiff_t>(begin),
                mono.begin() + static_cast<std::ptrdiff_t>(std::min(end, mono.size()))};
    }
};

// A track read back with its channels averaged.
inline TrackAudio readMonoTrack(const std::filesystem::path& file)
{
    TrackAudio track;
    SF_INFO info{};
    SNDFILE* handle = sf_open(file.c_str(), SFM_READ, &info);
    if (handle == nullptr) return track;
    track.channels = info.channels;
    track.rate = info.samplerate;
    std::vector<float> frame(static_cast<std::size_t>(info.channels) * 4096);
    sf_count_t got;
    while ((got = sf_readf_float(handle, frame.data(), 4096)) > 0) {
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0;
            for (int c = 0; c < info.channels; ++c) sum += frame[static_cast<std::size_t>(i * info.channels + c)];
            track.mono.push_back(sum / static_cast<float>(info.channels));
        }
    }
    sf_close(handle);
    return track;
}

inline double rms(const std::vector<float>& samples)
{
    if (samples.empty()) return 0;
    double sum = 0;
    for (float s : samples) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

// The share of a stretch's energy that lies at `frequency` (Goertzel): near 1 for a pure tone
// of that frequency, near 0 for other sounds.
inline double toneShare(const std::vector<float>& samples, double rate, double frequency)
{
    if (samples.empty()) return 0;
    const double w = 2 * std::numbers::pi * frequency / rate;
    double re = 0, im = 0, energy = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        re += samples[i] * std::cos(w * static_cast<double>(i));
        im -= samples[i] * std::sin(w * static_cast<double>(i));
        energy += static_cast<double>(samples[i]) * samples[i];
    }
    if (energy <= 0) return 0;
    return (re * re + im * im) / (static_cast<double>(samples.size()) / 2 * energy);
}

// The tone's share window by window (0.1 s unless told), the median of them. A sound server on
// a busy machine may drop or insert a few milliseconds, which breaks the phase of one long window
// and sinks its share though every stretch is still the pure tone; a leak of other sound fills
// most windows and sinks the median.
inline double steadyToneShare(const std::vector<float>& samples, double rate, double frequency,
                              double windowSeconds = 0.1)
{
    const auto window = static_cast<std::size_t>(rate * windowSeconds);
    std::vector<double> shares;
    for (std::size_t at = 0; window > 0 && at + window <= samples.size(); at += window)
        shares.push_back(toneShare(std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                                      samples.begin() + static_cast<std::ptrdiff_t>(at + window)),
                                   rate, frequency));
    if (shares.empty()) return 0;
    std::nth_element(shares.begin(), shares.begin() + static_cast<std::ptrdiff_t>(shares.size() / 2), shares.end());
    return shares[shares.size() / 2];
}

// The amplitude of the part of a stretch that is a tone of `frequency`.
inline double toneLevel(const std::vector<float>& samples, double rate, double frequency)
{
    return rms(samples) * std::sqrt(toneShare(samples, rate, frequency));
}

// The same over a long stretch, 100 ms at a time: a tone that stops and goes on out of step (a
// player the busy processor kept waiting) still counts in full, where one sum over the whole
// stretch lets the parts out of step cancel each other.
inline double windowedToneLevel(const std::vector<float>& samples, double rate, double frequency)
{
    const auto window = static_cast<std::size_t>(rate / 10);
    double power = 0;
    std::size_t windows = 0;
    for (std::size_t at = 0; window > 0 && at + window <= samples.size(); at += window, ++windows) {
        const std::vector<float> part(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                      samples.begin() + static_cast<std::ptrdiff_t>(at + window));
        const double level = toneLevel(part, rate, frequency);
        power += level * level;
    }
    return windows == 0 ? 0 : std::sqrt(power / static_cast<double>(windows));
}

// The start of the first 50 ms stretch louder than `threshold`, in seconds; -1 when none.
inline double firstLoud(const TrackAudio& track, double threshold)
{
    const auto window = static_cast<std::size_t>(track.rate * 0.05);
    for (std::size_t at = 0; window > 0 && at + window <= track.mono.size(); at += window) {
        std::vector<float> part(track.mono.begin() + static_cast<std::ptrdiff_t>(at),
                                track.mono.begin() + static_cast<std::ptrdiff_t>(at + window));
        if (rms(part) > threshold) return static_cast<double>(at) / track.rate;
    }
    return -1;
}

// A stretch without its silent 5 ms slices.
inline std::vector<float> withoutSilence(const std::vector<float>& samples, double rate)
{
    const auto slice = std::max<std::size_t>(1, static_cast<std::size_t>(rate * 0.005));
    std::vector<float> heard;
    for (std::size_t at = 0; at < samples.size(); at += slice) {
        const auto end = std::min(samples.size(), at + slice);
        std::vector<float> part(samples.begin() + static_cast<std::ptrdiff_t>(at),
                                samples.begin() + static_cast<std::ptrdiff_t>(end));
        if (rms(part) >= 0.05)
            heard.insert(heard.end(), part.begin(), part.end());
    }
    return heard;
}

// The tones of a track in order, from 0.1 s windows, each 440 or 660 Hz, or 0 for a loud window
// that is neither. A window where one sound gives way to another may be neither and is passed
// over; a 0 inside one steady tone is a fault (noise, or another sound). Silence is no tone: a
// dropout, however long, is judged by the track's length, not here.
inline std::vector<int> tonesInOrder(const TrackAudio& audio)
{
    std::vector<int> labels; // -1 quiet, 0 neither, else the frequency
    for (double at = 0; at + 0.1 <= audio.seconds(); at += 0.1) {
        const auto part = audio.span(at, at + 0.1);
        int label = rms(part) < 0.1 ? -1 : 0;
        for (int tone : {440, 660})
            if (label == 0 && toneShare(part, audio.rate, tone) > 0.8) label = tone;
        // The test sound server, starved on a busy machine, may leave silence in the stream it
        // feeds (an xrun) or skip a few milliseconds, which breaks the tone's phase and sinks a
        // whole window's share; a wholly silent window is quiet, but one that is partly silent
        // is loud. With its silence taken out, a window of less than 40 ms heard is quiet, and
        // one whose 20 ms stretches are mostly the tone reads as the tone.
        if (label == 0) {
            const std::vector<float> heard = withoutSilence(part, audio.rate);
            if (static_cast<double>(heard.size()) < 0.04 * audio.rate)
                label = -1;
            for (int tone : {440, 660})
                if (label == 0 && steadyToneShare(heard, audio.rate, tone, 0.02) > 0.8)
                    label = tone;
        }
        labels.push_back(label);
    }
    std::vector<int> tones;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const bool between = i == 0 || i + 1 == labels.size() || labels[i - 1] != labels[i + 1] || labels[i - 1] <= 0;
        if (labels[i] < 0 || (labels[i] == 0 && between)) continue;
        if (tones.empty() || tones.back() != labels[i]) tones.push_back(labels[i]);
    }
    return tones;
}

// Polls `done` until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Installs a collecting target for one test; the records it has seen, flushed.
class RecordedLog {
public:
    RecordedLog() : target_(std::make_shared<CollectingLogTarget>()) { PipelineLog::install({target_}); }
    ~RecordedLog() { PipelineLog::install({}); }
    std::vector<PipelineLogRecord> records()
    {
        PipelineLog::flush();
        return target_->records();
    }
    // Messages that begin with `prefix`.
    std::vector<std::string> messagesStartingWith(const std::string& prefix)
    {
        std::vector<std::string> result;
        for (const auto& record : records())
            if (record.message.rfind(prefix, 0) == 0) result.push_back(record.message);
        return result;
    }

private:
    std::shared_ptr<CollectingLogTarget> target_;
};

} // namespace vellumo::test
