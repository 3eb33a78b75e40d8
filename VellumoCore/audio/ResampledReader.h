#pragma once

#include "audio/AudioBuffer.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct sf_private_tag; // libsndfile's SNDFILE

namespace vellumo {

class Resampler;

// Reads an audio file, or a span of it, as analysis audio: 16 kHz mono 32-bit float, buffer by
// buffer, so a long track streams through without being held in memory. One reader serves one
// reading from start to end and is not safe for concurrent use.
class ResampledReader {
public:
    class ReaderError : public std::runtime_error {
    public:
        enum class Kind { unsupportedFormat, conversionFailed, conversionFailedWithNoUnderlyingError };
        ReaderError(Kind kind, const std::string& detail);
        Kind kind() const { return kind_; }

    private:
        Kind kind_;
    };
    // The file could not be opened; the text is libsndfile's.
    class OpenError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // [lower, upper) in seconds from the file's start.
    struct Span {
        double lower = 0;
        double upper = 0;
    };

    static constexpr double outputRate = 16000;

    // Throws OpenError or ReaderError(unsupportedFormat).
    explicit ResampledReader(const std::filesystem::path& file, std::optional<Span> span = std::nullopt);
    ~ResampledReader();
    ResampledReader(const ResampledReader&) = delete;
    ResampledReader& operator=(const ResampledReader&) = delete;

    // The next 1…capacity samples, or none once the audio has ended (and at every later call).
    // Throws ReaderError(conversionFailed) on a read or conversion failure, and again at every
    // later call.
    std::optional<std::vector<float>> read(std::size_t capacity);

    const AudioFormat& inputFormat() const { return inputFormat_; }
    // The source frames the reading starts and stops at.
    std::int64_t startFrame() const { return startFrame_; }
    std::int64_t endFrame() const { return endFrame_; }

private:
    struct Closer {
        void operator()(sf_private_tag* file) const;
    };
    // Reads and converts one chunk of the source into `ready_`; false once the source is exhausted.
    bool supplyInput();

    std::unique_ptr<sf_private_tag, Closer> file_;
    AudioFormat inputFormat_;
    std::unique_ptr<Resampler> resampler_;
    std::int64_t startFrame_ = 0;
    std::int64_t position_ = 0;
    std::int64_t endFrame_ = 0;
    std::vector<float> input_;
    std::vector<float> ready_;
    std::size_t readyOffset_ = 0;
    bool exhausted_ = false;
    std::optional<std::string> readError_;
};

} // namespace vellumo
