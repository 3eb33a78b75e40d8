#pragma once

#include "audio/AudioBuffer.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vellumo {

class Resampler;
class OpusTrackFile;
class TrackSampleFeed;

// Where a recorder's audio becomes a track file and a live sample stream: converts a buffer
// to the file's format when needed, appends it, counts the frames and hands a copy of what it
// wrote to the track's sample feed. Driven by one thread at a time; takes no locks.
//
// Copies for the feed are gathered into batches of `feedBatchSeconds` before they are handed
// over, so the feed's thread wakes ten times a second rather than for every 10 ms buffer; the
// live samples trail the file by at most one batch, and `finish` hands over the rest.
class TrackFileWriter {
public:
    // A buffer in a format the writer was not prepared for.
    struct RateMismatch : std::runtime_error {
        RateMismatch(double buffer, double file);
        double buffer; // sample rate of the buffer
        double file;   // sample rate of the file
    };
    // libsoxr failed on a buffer.
    struct ConversionError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    static constexpr double feedBatchSeconds = 0.1;

    // Takes over the open file. The buffers will arrive in the file's own format until
    // `prepareResampler` says otherwise.
    TrackFileWriter(std::unique_ptr<OpusTrackFile> file, std::shared_ptr<TrackSampleFeed> feed);
    ~TrackFileWriter();
    TrackFileWriter(const TrackFileWriter&) = delete;
    TrackFileWriter& operator=(const TrackFileWriter&) = delete;

    // After an engine or device restart: buffers now come in `input`. The previous format's
    // last converted frames are written first (throws TrackFileError when that fails; the new
    // resampler is in place either way).
    void prepareResampler(const AudioFormat& input);
    // Converts when needed, appends, counts and forwards one buffer. Throws RateMismatch,
    // ConversionError or TrackFileError; nothing is counted for a buffer that throws.
    void write(const AudioBufferView& buffer);
    // Appends `frames` frames of silence in the file's format. Throws TrackFileError; the
    // frames written before a failure stay written and counted.
    void writeSilence(std::uint32_t frames);
    // Writes what the resampler still holds, tells the feed its input ended and closes the
    // file. Throws TrackFileError. The writer takes nothing more afterwards.
    void finish();

    std::int64_t framesWritten() const { return framesWritten_; }
    AudioFormat format() const { return format_; }
    const std::shared_ptr<TrackSampleFeed>& feed() const { return feed_; }

private:
    void append(const float* samples, std::size_t frames);
    void handBatchToFeed();

    std::unique_ptr<OpusTrackFile> file_;
    AudioFormat format_;
    std::unique_ptr<Resampler> resampler_;
    std::int64_t framesWritten_ = 0;
    std::shared_ptr<TrackSampleFeed> feed_;
    std::vector<float> converted_; // reused: no allocation per buffer once warm
    std::vector<float> silence_;
    AudioBuffer feedBatch_; // written frames not yet handed to the feed
    bool finished_ = false;
};

} // namespace vellumo
