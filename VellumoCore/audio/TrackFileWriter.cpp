/*
 * Feeds one track from a recorder's buffers: write and writeSilence both end in append, which
 * writes to the file, counts the frames and then gathers a copy for the live feed. Buffers in the
 * file's own format go there directly; others pass through the resampler, which prepareResampler
 * must have set up for exactly that format. finish comes last: it empties the resampler, hands
 * over the remaining batch, ends the feed and closes the file.
 */
#include "audio/TrackFileWriter.h"

#include "audio/Resampler.h"
#include "audio/OpusTrackFile.h"
#include "audio/TrackSampleFeed.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>

namespace vellumo {

namespace {

constexpr std::uint32_t silenceChunk = 8192;

} // namespace

TrackFileWriter::RateMismatch::RateMismatch(double bufferRate, double fileRate)
    : std::runtime_error(fmt::format("buffer format ({} Hz) does not match the track file ({} Hz)", bufferRate, fileRate)),
      buffer(bufferRate), file(fileRate)
{
}

// format_ is read from file_, which the class declares first and so initialises first; swapping
// the two members would read a pointer not yet set.
TrackFileWriter::TrackFileWriter(std::unique_ptr<OpusTrackFile> file, std::shared_ptr<TrackSampleFeed> feed)
    : file_(std::move(file)), format_(file_->format()), feed_(std::move(feed))
{
}

TrackFileWriter::~TrackFileWriter() = default;

void TrackFileWriter::prepareResampler(const AudioFormat& input)
{
    // The frames the old resampler still holds belong before the new format's.
    std::unique_ptr<Resampler> previous = std::move(resampler_);
    // When the formats are equal resampler_ stays null, and write takes its direct path.
    if (input != format_) {
        resampler_ = Resampler::make(input, format_, Resampler::Quality::track);
    }
    if (previous) {
        converted_.clear();
        previous->flush(converted_);
        append(converted_.data(), converted_.size() / static_cast<std::size_t>(format_.channelCount));
    }
}

void TrackFileWriter::write(const AudioBufferView& buffer)
{
    if (buffer.format == format_) {
        if (hasNonFinite(buffer.samples, buffer.frames * static_cast<std::size_t>(format_.channelCount))) {
            // A NaN would reach the encoder (and the listeners) as noise: it is silence.
            mixChannels(buffer.samples, buffer.frames, format_.channelCount, format_.channelCount, converted_);
            append(converted_.data(), buffer.frames);
            return;
        }
        append(buffer.samples, buffer.frames);
        return;
    }
    if (!resampler_ || resampler_->input() != buffer.format) {
        throw RateMismatch(buffer.format.sampleRate, format_.sampleRate);
    }
    converted_.clear();
    if (!resampler_->process(buffer.samples, buffer.frames, converted_)) {
        throw ConversionError("the track's sample-rate conversion failed");
    }
    const std::size_t frames = converted_.size() / static_cast<std::size_t>(format_.channelCount);
    if (frames > 0) {
        append(converted_.data(), frames);
    }
}

void TrackFileWriter::writeSilence(std::uint32_t frames)
{
    if (frames == 0) {
        return;
    }
    const auto channels = static_cast<std::size_t>(format_.channelCount);
    if (silence_.size() != silenceChunk * channels) {
        silence_.assign(silenceChunk * channels, 0.0f);
    }
    std::uint32_t left = frames;
    while (left > 0) {
        // 20000 frames go out as 8192, 8192 and 3616, all from the same zeroed block.
        const std::uint32_t n = std::min(left, silenceChunk);
        append(silence_.data(), n);
        left -= n;
    }
}

void TrackFileWriter::append(const float* samples, std::size_t frames)
{
    if (frames == 0) {
        return;
    }
    // The file comes first: if it throws, neither the count nor the feed sees these frames.
    file_->append(samples, frames);
    framesWritten_ += static_cast<std::int64_t>(frames);
    if (feed_) {
        // The copy is taken here so the recorder may reuse its buffer; the feed converts later
        // on its own queue.
        const std::size_t batchFrames = static_cast<std::size_t>(format_.sampleRate * feedBatchSeconds);
        if (feedBatch_.samples.empty()) {
            feedBatch_.format = format_;
            feedBatch_.samples.reserve((batchFrames + frames) * static_cast<std::size_t>(format_.channelCount));
        }
        feedBatch_.samples.insert(feedBatch_.samples.end(), samples,
                                  samples + frames * static_cast<std::size_t>(format_.channelCount));
        // At 48000 Hz batchFrames is 4800, so ten 480-frame buffers fill a batch. Buffers are not
        // split, so a batch can be longer; an 8192-frame silence chunk is handed over at once.
        if (feedBatch_.frames() >= batchFrames) {
            handBatchToFeed();
        }
    }
}

void TrackFileWriter::handBatchToFeed()
{
    if (feed_ && !feedBatch_.samples.empty()) {
        feed_->submit(std::move(feedBatch_));
    }
    // Starting again from an empty buffer is what makes append set the format and reserve room for
    // the next batch.
    feedBatch_ = AudioBuffer{};
}

void TrackFileWriter::finish()
{
    if (finished_) {
        return;
    }
    finished_ = true;
    // The first failure is kept and rethrown at the end, so a failed last append still leaves the
    // feed ended and the file's close attempted.
    std::exception_ptr failure;
    if (resampler_) {
        converted_.clear();
        resampler_->flush(converted_);
        resampler_.reset();
        try {
            append(converted_.data(), converted_.size() / static_cast<std::size_t>(format_.channelCount));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (feed_) {
        handBatchToFeed();
        feed_->endOfInput();
    }
    try {
        file_->close();
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace vellumo
