/*
 * Converts interleaved float audio in two steps: the channels are mixed to the output count at the
 * input rate, then libsoxr changes the rate if the two rates differ. The mixing step also silences
 * non-finite samples, and finite input that already has the right channel count skips it on the
 * way to libsoxr. process and flush both leave the rate change to drain, which appends to the
 * caller's vector. After flush, process refuses further input.
 */
#include "audio/Resampler.h"

#include <soxr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vellumo {

namespace {

inline float finiteOrSilence(float x) { return std::isfinite(x) ? x : 0.0f; }

// 1 for NaN and the infinities (every exponent bit set), without a branch.
inline std::uint32_t nonFiniteBit(float x)
{
    // The mask keeps the exponent bits and drops sign and fraction: 1.0f is 0x3f800000 and gives
    // 0, infinity is 0x7f800000 and gives 1.
    return static_cast<std::uint32_t>((std::bit_cast<std::uint32_t>(x) & 0x7f800000u) == 0x7f800000u);
}

} // namespace

// Owns the libsoxr handle and keeps soxr.h out of the header.
struct Resampler::Soxr {
    soxr_t handle = nullptr;
    ~Soxr()
    {
        if (handle) {
            soxr_delete(handle);
        }
    }
};

// Flags are ORed within a block and tested only between blocks. For 40 samples, two blocks of 16
// are checked, then the last 8 one by one.
bool hasNonFinite(const float* samples, std::size_t count)
{
    // Runs over every sample the recorders write: fixed-size blocks let the compiler check a
    // whole block in a few vector instructions.
    constexpr std::size_t block = 16;
    std::size_t i = 0;
    for (; i + block <= count; i += block) {
        std::uint32_t found = 0;
        for (std::size_t j = 0; j < block; ++j) {
            found |= nonFiniteBit(samples[i + j]);
        }
        if (found != 0) {
            return true;
        }
    }
    std::uint32_t found = 0;
    for (; i < count; ++i) {
        found |= nonFiniteBit(samples[i]);
    }
    return found != 0;
}

void mixChannels(const float* samples, std::size_t frames, int inChannels, int outChannels, std::vector<float>& out)
{
    const auto in = static_cast<std::size_t>(inChannels);
    const auto outs = static_cast<std::size_t>(outChannels);
    // `samples` must not point into `out`, since resizing may move its storage.
    out.resize(frames * outs);
    // One check up front lets finite input take the plain copy and sum loops below, without a test
    // per sample.
    const bool finite = !hasNonFinite(samples, frames * in);
    if (in == outs) {
        if (finite) {
            std::copy(samples, samples + frames * in, out.begin());
            return;
        }
        for (std::size_t i = 0; i < frames * in; ++i) {
            out[i] = finiteOrSilence(samples[i]);
        }
        return;
    }
    if (outs == 1 && finite) {
        // Averaging keeps the result within the range of the inputs: 0.5 and 0.3 give 0.4.
        const float scale = 1.0f / static_cast<float>(in);
        for (std::size_t f = 0; f < frames; ++f) {
            float sum = 0;
            for (std::size_t c = 0; c < in; ++c) {
                sum += samples[f * in + c];
            }
            out[f] = sum * scale;
        }
        return;
    }
    if (outs == 1) {
        const float scale = 1.0f / static_cast<float>(in);
        for (std::size_t f = 0; f < frames; ++f) {
            float sum = 0;
            for (std::size_t c = 0; c < in; ++c) {
                // A silenced sample still counts in the divisor, so NaN and 0.6 average to 0.3.
                sum += finiteOrSilence(samples[f * in + c]);
            }
            out[f] = sum * scale;
        }
        return;
    }
    // General case: output channel j averages the input channels k with k mod outs == j;
    // with fewer inputs than outputs it repeats input channel j mod in.
    for (std::size_t f = 0; f < frames; ++f) {
        const float* frame = samples + f * in;
        for (std::size_t j = 0; j < outs; ++j) {
            if (in < outs) {
                // Stereo to four channels repeats the inputs as 0, 1, 0, 1.
                out[f * outs + j] = finiteOrSilence(frame[j % in]);
                continue;
            }
            float sum = 0;
            int n = 0;
            // Five inputs to two outputs: output 0 averages inputs 0, 2 and 4, output 1 averages 1
            // and 3. The group sizes differ, so n is counted; it is at least 1 because j is below
            // `in` here.
            for (std::size_t k = j; k < in; k += outs) {
                sum += finiteOrSilence(frame[k]);
                ++n;
            }
            out[f * outs + j] = sum / static_cast<float>(n);
        }
    }
}

Resampler::Resampler(const AudioFormat& input, const AudioFormat& output) : input_(input), output_(output) {}

Resampler::~Resampler() = default;

std::unique_ptr<Resampler> Resampler::make(const AudioFormat& input, const AudioFormat& output, Quality quality)
{
    if (!input.isValid() || !output.isValid()) {
        return nullptr;
    }
    // The constructor is private, so make_unique can't be used.
    std::unique_ptr<Resampler> resampler(new Resampler(input, output));
    // With equal rates soxr_ stays empty; process then only mixes, and flush has no tail to add.
    if (input.sampleRate != output.sampleRate) {
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t q = soxr_quality_spec(quality == Quality::track ? SOXR_HQ : SOXR_MQ, 0);
        // One thread: conversions run on queues that are already our own.
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        // libsoxr is set up for the output's channel count because the samples it gets are already
        // mixed.
        soxr_t handle = soxr_create(input.sampleRate, output.sampleRate, static_cast<unsigned>(output.channelCount), &error,
                                    &io, &q, &runtime);
        if (error != nullptr || handle == nullptr) {
            if (handle) {
                soxr_delete(handle);
            }
            return nullptr;
        }
        resampler->soxr_ = std::make_unique<Soxr>();
        resampler->soxr_->handle = handle;
    }
    return resampler;
}

bool Resampler::process(const float* samples, std::size_t frames, std::vector<float>& out)
{
    if (flushed_) {
        return false;
    }
    // An empty buffer must not reach drain, where a null pointer means the end of the stream.
    if (frames == 0) {
        return true;
    }
    // Same channels and nothing to silence: libsoxr reads the caller's samples as they are.
    if (input_.channelCount == output_.channelCount && soxr_
        && !hasNonFinite(samples, frames * static_cast<std::size_t>(input_.channelCount))) {
        return drain(samples, frames, out);
    }
    mixChannels(samples, frames, input_.channelCount, output_.channelCount, mixed_);
    if (!soxr_) {
        out.insert(out.end(), mixed_.begin(), mixed_.end());
        return true;
    }
    return drain(mixed_.data(), frames, out);
}

bool Resampler::flush(std::vector<float>& out)
{
    // A second flush appends nothing.
    if (flushed_) {
        return true;
    }
    flushed_ = true;
    return !soxr_ || drain(nullptr, 0, out);
}

// Feeds the input (none: end of stream) and collects output until libsoxr has nothing more.
bool Resampler::drain(const float* samples, std::size_t frames, std::vector<float>& out)
{
    const auto channels = static_cast<std::size_t>(output_.channelCount);
    const std::size_t start = out.size();
    const double ratio = output_.sampleRate / input_.sampleRate;
    // The estimate plus 1024 spare frames usually lets one call finish: 1000 frames from 32 kHz to
    // 16 kHz get room for 500 + 1024 = 1524. A flush has 0 frames and works in steps of 1024.
    const std::size_t chunk = static_cast<std::size_t>(std::ceil(static_cast<double>(frames) * ratio)) + 1024;
    std::size_t used = 0;
    while (true) {
        const std::size_t offset = out.size();
        out.resize(offset + chunk * channels);
        std::size_t inputDone = 0;
        std::size_t outputDone = 0;
        const bool endOfInput = samples == nullptr;
        const soxr_error_t error = soxr_process(soxr_->handle,
                                                endOfInput ? nullptr : samples + used * channels,
                                                endOfInput ? 0 : frames - used, &inputDone,
                                                out.data() + offset, chunk, &outputDone);
        // Cuts the vector back to what libsoxr really wrote, so no zero padding stays behind.
        out.resize(offset + outputDone * channels);
        if (error != nullptr) {
            // Also drops what earlier rounds of this call appended, leaving `out` as the caller
            // passed it.
            out.resize(start);
            return false;
        }
        used += inputDone;
        // Done once every input frame was taken and the last call did not fill its space.
        if (used >= frames && outputDone < chunk) {
            // In a flush only the space test decides: a tail of 1500 frames takes one call that
            // fills 1024 and another that yields 476.
            return true;
        }
    }
}

} // namespace vellumo
