#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace vellumo {

// Reading a whole track into analysis samples (16 kHz mono floats, a sample index / 16000 is seconds).
struct AudioSamples {
    class SamplesError : public std::runtime_error {
    public:
        enum class Kind { empty };
        SamplesError(Kind kind, std::filesystem::path url)
            : std::runtime_error("unreadable or empty audio " + url.filename().string()), kind_(kind), url_(std::move(url))
        {
        }
        Kind kind() const { return kind_; }
        const std::filesystem::path& url() const { return url_; }

    private:
        Kind kind_;
        std::filesystem::path url_;
    };

    // The whole file as analysis samples, read on the calling thread. Throws SamplesError(empty)
    // for a file of no frames; an unopenable file or a failed conversion passes on the resampled
    // reader's own error.
    static std::vector<float> read(const std::filesystem::path& url);
};

} // namespace vellumo
