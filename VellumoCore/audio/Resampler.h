#pragma once

#include "audio/AudioBuffer.h"

#include <memory>
#include <vector>

namespace vellumo {

// Converts interleaved float audio from one format to another: our own channel
// mix (down-mix by averaging, up-mix by copying), then libsoxr when the rates differ.
// Non-finite samples become silence on the way, so a NaN never reaches a file or a listener.
// A resampler is a stream: it holds a short tail of input until `flush` ends the stream.
class Resampler {
public:
    enum class Quality {
        track,    // what goes into the track files
        analysis, // the 16 kHz listening feed
    };

    // None when either format is unusable or libsoxr refuses the pair.
    static std::unique_ptr<Resampler> make(const AudioFormat& input, const AudioFormat& output, Quality quality);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    const AudioFormat& input() const { return input_; }
    const AudioFormat& output() const { return output_; }

    // Converts `frames` frames in the input format and appends whatever output is ready to `out`.
    // False on a conversion error (nothing is appended then).
    bool process(const float* samples, std::size_t frames, std::vector<float>& out);
    // Ends the stream and appends the tail. The resampler takes no more input afterwards.
    bool flush(std::vector<float>& out);

private:
    struct Soxr;
    Resampler(const AudioFormat& input, const AudioFormat& output);
    bool drain(const float* samples, std::size_t frames, std::vector<float>& out);

    AudioFormat input_;
    AudioFormat output_;
    std::unique_ptr<Soxr> soxr_; // none when only the channels change
    std::vector<float> mixed_;
    bool flushed_ = false;
};

// Maps `frames` interleaved frames from `inChannels` to `outChannels` channels into `out`
// (resized to fit), replacing non-finite samples by 0.
void mixChannels(const float* samples, std::size_t frames, int inChannels, int outChannels, std::vector<float>& out);

// Whether any sample is NaN or infinite.
bool hasNonFinite(const float* samples, std::size_t count);

} // namespace vellumo
