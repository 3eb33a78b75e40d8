#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

namespace vellumo {

// A job the stall watchdog stopped: no progress for `timeout`.
class TranscriptionStalledError : public std::runtime_error {
public:
    explicit TranscriptionStalledError(std::chrono::nanoseconds timeout)
        : std::runtime_error("no transcription progress for " + durationText(timeout)), timeout_(timeout)
    {
    }
    std::chrono::nanoseconds timeout() const { return timeout_; }

    // Seconds with their fraction: "600.0 seconds", "0.25 seconds".
    static std::string durationText(std::chrono::nanoseconds duration);

private:
    std::chrono::nanoseconds timeout_;
};

} // namespace vellumo
