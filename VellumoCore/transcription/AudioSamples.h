#pragma once

#include <filesystem>
#include <stdexcept>

namespace vellumo {

// Reading a whole track into analysis samples (16 kHz mono floats, a sample index / 16000 is seconds).
// The reader itself sits on the resampled track reader and is added with it.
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
};

} // namespace vellumo
