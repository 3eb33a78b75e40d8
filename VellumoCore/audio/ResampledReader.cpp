/*
 * Streams a sound file through libsndfile and a Resampler and hands out 16 kHz mono samples on
 * demand. The constructor opens the file, checks its rate and channel count, and turns an optional
 * span into source frame bounds. Each read then pulls source chunks through supplyInput until
 * enough converted samples wait in ready_, or until the source has ended and the resampler's tail
 * is flushed. position_ and endFrame_ count source frames, while readyOffset_ marks how much of
 * ready_ was already handed out.
 */
#include "audio/ResampledReader.h"

#include "audio/Resampler.h"
#include "foundation/FileSystem.h"

#include <sndfile.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace vellumo {

namespace {

// Source frames read per step: memory stays at one such chunk whatever the file's length.
constexpr std::int64_t chunkFrames = 16384;
// At this lowest rate a full chunk of 16384 frames grows 16-fold, to 262144 output samples.
constexpr int minimumInputRate = 1000;
constexpr int maximumInputRate = 768000;
constexpr int maximumChannels = 64;

std::string errorText(ResampledReader::ReaderError::Kind kind, const std::string& detail)
{
    switch (kind) {
    case ResampledReader::ReaderError::Kind::unsupportedFormat: return "can't resample audio format " + detail;
    case ResampledReader::ReaderError::Kind::conversionFailed: return "audio conversion failed: " + detail;
    case ResampledReader::ReaderError::Kind::conversionFailedWithNoUnderlyingError:
        return "audio conversion failed with no underlying error";
    }
    return detail;
}

std::string describe(const AudioFormat& format)
{
    return fmt::format("{} Hz, {} channel(s)", format.sampleRate, format.channelCount);
}

// A source position in seconds as a whole frame, cut toward zero and kept inside the file.
std::int64_t frameAt(double seconds, double rate, std::int64_t length)
{
    // For example, 0.00005 s at 44100 Hz is 2.205 frames and gives frame 2.
    const double frame = std::trunc(seconds * rate);
    if (!(frame > 0)) return 0; // negative or not a number
    // The comparison runs on doubles, before the cast, because casting a value beyond the
    // integer's range is undefined. Infinity ends here too.
    if (frame >= static_cast<double>(length)) return length;
    return static_cast<std::int64_t>(frame);
}

} // namespace

ResampledReader::ReaderError::ReaderError(Kind kind, const std::string& detail)
    : std::runtime_error(errorText(kind, detail)), kind_(kind)
{
}

void ResampledReader::Closer::operator()(sf_private_tag* file) const { sf_close(file); }

ResampledReader::ResampledReader(const std::filesystem::path& file, std::optional<Span> span)
{
    SF_INFO info{};
    std::error_code error;
    const int fd = openRegularFileForReading(file, error);
    if (fd < 0) throw OpenError(fmt::format("cannot open audio file: {}", error.message()));
    // SF_TRUE passes the descriptor to libsndfile, which closes it even when it refuses the file,
    // so the failure path must not close it.
    SNDFILE* handle = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (handle == nullptr) {
        throw OpenError(fmt::format("cannot open audio file: {}", sf_strerror(nullptr)));
    }
    // From here on file_ owns the handle, so the throws below still close it.
    file_.reset(handle);
    inputFormat_ = {static_cast<double>(info.samplerate), info.channels};
    // A header may declare any rate; outside real recording rates one source chunk would
    // turn into gigabytes of output.
    if (info.samplerate < minimumInputRate || info.samplerate > maximumInputRate || info.channels < 1 ||
        info.channels > maximumChannels) {
        throw ReaderError(ReaderError::Kind::unsupportedFormat, describe(inputFormat_));
    }
    const std::int64_t length = std::max<std::int64_t>(info.frames, 0);
    endFrame_ = length;
    if (span) {
        startFrame_ = frameAt(span->lower, inputFormat_.sampleRate, length);
        endFrame_ = std::min(length, frameAt(span->upper, inputFormat_.sampleRate, length));
        // An empty or reversed span, such as 5 s to 3 s, needs no seek: the first supplyInput
        // finds no frames remaining and goes straight to the flush.
        if (startFrame_ > 0 && startFrame_ < endFrame_ &&
            sf_seek(file_.get(), startFrame_, SEEK_SET) != static_cast<sf_count_t>(startFrame_)) {
            throw OpenError(fmt::format("cannot seek in audio file: {}", sf_strerror(file_.get())));
        }
    }
    position_ = startFrame_;
    resampler_ = Resampler::make(inputFormat_, {outputRate, 1}, Resampler::Quality::analysis);
    if (!resampler_) {
        throw ReaderError(ReaderError::Kind::unsupportedFormat, describe(inputFormat_));
    }
}

// Defined here because the header only forward-declares Resampler, and unique_ptr needs the full
// type to delete it.
ResampledReader::~ResampledReader() = default;

bool ResampledReader::supplyInput()
{
    if (exhausted_) return false;
    const std::int64_t remaining = endFrame_ - position_;
    if (remaining < 1) {
        exhausted_ = true;
        if (!resampler_->flush(ready_)) {
            throw ReaderError(ReaderError::Kind::conversionFailedWithNoUnderlyingError, {});
        }
        return false;
    }
    const std::int64_t wanted = std::min(remaining, chunkFrames);
    input_.resize(static_cast<std::size_t>(wanted * inputFormat_.channelCount));
    const sf_count_t got = sf_readf_float(file_.get(), input_.data(), wanted);
    // A short read alone is no failure; it counts as one only when libsndfile also reports an
    // error.
    if (got < wanted && sf_error(file_.get()) != SF_ERR_NO_ERROR) {
        readError_ = sf_strerror(file_.get());
        throw ReaderError(ReaderError::Kind::conversionFailed, *readError_);
    }
    if (got <= 0) {
        // The file holds less than its header promised: end here.
        endFrame_ = position_;
        // Now nothing remains, so this call takes the flush branch and goes no deeper.
        return supplyInput();
    }
    position_ += got;
    if (!resampler_->process(input_.data(), static_cast<std::size_t>(got), ready_)) {
        throw ReaderError(ReaderError::Kind::conversionFailedWithNoUnderlyingError, {});
    }
    return true;
}

std::optional<std::vector<float>> ResampledReader::read(std::size_t capacity)
{
    if (readError_) throw ReaderError(ReaderError::Kind::conversionFailed, *readError_);
    if (capacity == 0) {
        throw ReaderError(ReaderError::Kind::unsupportedFormat, "16 kHz mono float32");
    }
    // One chunk may yield more than `capacity` samples, or none yet while the resampler fills; the
    // surplus stays in ready_ for later calls.
    while (ready_.size() - readyOffset_ < capacity && supplyInput()) {
    }
    const std::size_t available = ready_.size() - readyOffset_;
    if (available == 0) return std::nullopt;
    const std::size_t count = std::min(capacity, available);
    std::vector<float> out(ready_.begin() + static_cast<std::ptrdiff_t>(readyOffset_),
                           ready_.begin() + static_cast<std::ptrdiff_t>(readyOffset_ + count));
    readyOffset_ += count;
    // Keep the pending output small: drop what was handed out once it dominates.
    if (readyOffset_ > 0 && readyOffset_ >= ready_.size() / 2) {
        // With 8192 samples pending and reads of 1000, this first runs after the fifth read and
        // moves 3192 samples to the front.
        ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(readyOffset_));
        readyOffset_ = 0;
    }
    return out;
}

} // namespace vellumo
