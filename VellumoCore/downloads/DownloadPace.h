#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace vellumo {

// The rate and the time left of one running download, from what arrived so far. Samples
// older than the window are forgotten, so the figures follow the current rate. The amount
// is in any unit that grows with the transfer: bytes, or the fraction of the whole.
class DownloadPace {
public:
    static constexpr std::chrono::seconds window{5};

    // The amount received so far at a moment of the continuous clock. An amount below the
    // last one (the download started over) or an earlier moment starts a fresh rate.
    void add(std::chrono::nanoseconds at, double amount);
    void clear() { samples_.clear(); }
    // Amount a second over the window; none until two samples a quarter second apart.
    std::optional<double> perSecond() const;
    // Whole seconds until `total` at that rate; none without a positive rate.
    std::optional<std::int64_t> secondsLeft(double total) const;

private:
    struct Sample {
        std::chrono::nanoseconds at;
        double amount;
    };
    std::deque<Sample> samples_;
};

// The bytes one download has received over the network, from the sizes its files reach in
// turn: what a file held before (a partial file being resumed) is not counted, and a file that
// starts over counts again from nothing.
class ReceivedBytes {
public:
    // The next file, holding `held` bytes before its transfer.
    void startFile(std::int64_t held) { last_ = held; }
    // The current file holds `held` bytes now; returns the bytes received in all.
    std::int64_t reached(std::int64_t held)
    {
        if (held < last_) last_ = 0;
        total_ += held - last_;
        last_ = held;
        return total_;
    }
    std::int64_t total() const { return total_; }

private:
    std::int64_t last_ = 0;
    std::int64_t total_ = 0;
};

// "12 MB/s", or "640 kB/s" below a megabyte a second, in the locale's numbers.
std::string downloadSpeedText(double bytesPerSecond, const std::string& locale);
// "12 seconds left", "About 3 minutes left", "About 2 hours left".
std::string downloadTimeLeftText(std::int64_t seconds);
// The line under a running download: its speed and time left, the speed alone, or empty
// while neither is known.
std::string downloadPaceText(std::optional<double> bytesPerSecond, std::optional<std::int64_t> secondsLeft,
                             const std::string& locale);
// The line under a paused download: how much of it arrived.
std::string downloadPausedText(std::int64_t arrivedBytes, const std::string& locale);

} // namespace vellumo
