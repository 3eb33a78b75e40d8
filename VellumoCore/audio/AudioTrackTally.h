#pragma once

#include "foundation/Iso8601.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace vellumo {

// A recorder's count of its buffer writes and the arrival of its first and last buffer.
// Counters are relaxed atomics updated from the audio thread; the dates are atomic too, so
// they may be read at any time (they are final once capture has stopped).
class AudioTrackTally {
public:
    // Each recorder calls it at the start of a recording, before any buffer can arrive.
    void reset();
    // A buffer that reached the write step, with its arrival time.
    void noteBuffer(SystemTime at);
    // Then one of these, after the write.
    void noteWritten() { successfulWrites_.fetch_add(1, std::memory_order_relaxed); }
    void noteFailed() { failedWrites_.fetch_add(1, std::memory_order_relaxed); }

    std::int64_t failedWrites() const { return failedWrites_.load(std::memory_order_relaxed); }
    std::int64_t totalWrites() const { return totalWrites_.load(std::memory_order_relaxed); }
    std::int64_t successfulWrites() const { return successfulWrites_.load(std::memory_order_relaxed); }
    std::optional<SystemTime> firstBufferAt() const { return load(firstBufferAt_); }
    std::optional<SystemTime> lastBufferAt() const { return load(lastBufferAt_); }

    bool hasRecordedAudio() const { return successfulWrites() > 0; }
    // "<failed> of <total> buffer writes failed"; none while nothing failed.
    std::optional<std::string> writeFailureSummary() const;

private:
    static constexpr std::int64_t none = INT64_MIN;
    static std::optional<SystemTime> load(const std::atomic<std::int64_t>& word);

    std::atomic<std::int64_t> failedWrites_{0};
    std::atomic<std::int64_t> totalWrites_{0};
    std::atomic<std::int64_t> successfulWrites_{0};
    std::atomic<std::int64_t> firstBufferAt_{none}; // nanoseconds since 1970
    std::atomic<std::int64_t> lastBufferAt_{none};
};

} // namespace vellumo
