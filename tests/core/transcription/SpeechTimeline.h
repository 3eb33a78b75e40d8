/*
 * Builds a test recording by loading a whole sound file, copying it to each start time in a
 * zero-filled buffer and writing that as 16-bit mono WAV. It returns the output path, or nullopt
 * when either file cannot be opened.
 */
#pragma once

#include <sndfile.h>

#include <filesystem>
#include <optional>
#include <vector>

namespace vellumo::test {

// Speech at the given seconds, silence between, as one mono file at the speech file's rate.
inline std::optional<std::filesystem::path> speechTimeline(const std::filesystem::path& speech, const std::filesystem::path& out,
                                                    const std::vector<double>& starts, double seconds)
{
    SF_INFO info{};
    SNDFILE* in = sf_open(speech.c_str(), SFM_READ, &info);
    if (!in) return std::nullopt;
    // Samples are interleaved, so the buffer needs one float per channel for each frame.
    std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(in, frames.data(), info.frames);
    sf_close(in);
    std::vector<float> timeline(static_cast<std::size_t>(seconds * info.samplerate), 0.0f);
    for (double start : starts) {
        auto at = static_cast<std::size_t>(start * info.samplerate);
        // At 16000 Hz a start of 1.5 begins at sample 24000. Speech that would run past the end is
        // cut off, and where copies overlap the later start overwrites the earlier. Stepping by
        // the channel count takes the first channel.
        for (sf_count_t i = 0; i < info.frames && at + static_cast<std::size_t>(i) < timeline.size(); ++i)
            timeline[at + static_cast<std::size_t>(i)] = frames[static_cast<std::size_t>(i * info.channels)];
    }
    SF_INFO outInfo{};
    outInfo.samplerate = info.samplerate;
    outInfo.channels = 1;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(out.c_str(), SFM_WRITE, &outInfo);
    if (!file) return std::nullopt;
    sf_writef_float(file, timeline.data(), static_cast<sf_count_t>(timeline.size()));
    sf_close(file);
    return out;
}

} // namespace vellumo::test
