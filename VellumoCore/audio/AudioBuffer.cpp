/*
 * Checks stream formats, counts frames and copies borrowed samples into a buffer that owns them.
 */
#include "audio/AudioBuffer.h"

#include <cmath>

namespace vellumo {

bool AudioFormat::isValid() const
{
    // The finite test also rejects infinity, which the comparison with zero would let through.
    return std::isfinite(sampleRate) && sampleRate > 0 && channelCount > 0;
}

std::size_t AudioBuffer::frames() const
{
    return format.channelCount > 0 ? samples.size() / static_cast<std::size_t>(format.channelCount) : 0;
}

std::optional<AudioBuffer> copyPCMBuffer(const AudioBufferView& buffer)
{
    if (buffer.frames == 0 || buffer.samples == nullptr || buffer.format.channelCount < 1) {
        return std::nullopt;
    }
    // A frame holds one float per channel: 480 stereo frames are 960 floats.
    const std::size_t count = buffer.frames * static_cast<std::size_t>(buffer.format.channelCount);
    return AudioBuffer{buffer.format, std::vector<float>(buffer.samples, buffer.samples + count)};
}

} // namespace vellumo
