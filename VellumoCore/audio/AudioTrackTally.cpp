/*
 * Keeps the buffer times and write counts of one recording in atomics, so they can be noted and
 * read on different threads without a lock. Each value is consistent by itself, but relaxed
 * ordering promises nothing between them.
 */
#include "audio/AudioTrackTally.h"

#include <chrono>

namespace vellumo {

void AudioTrackTally::reset()
{
    failedWrites_.store(0, std::memory_order_relaxed);
    totalWrites_.store(0, std::memory_order_relaxed);
    successfulWrites_.store(0, std::memory_order_relaxed);
    firstBufferAt_.store(none, std::memory_order_relaxed);
    lastBufferAt_.store(none, std::memory_order_relaxed);
}

void AudioTrackTally::noteBuffer(SystemTime at)
{
    const std::int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
    std::int64_t expected = none;
    // Succeeds only while the word still holds none, so the first buffer's time stays until reset.
    // A failed exchange overwrites expected, which is why it is a local.
    firstBufferAt_.compare_exchange_strong(expected, nanos, std::memory_order_relaxed);
    lastBufferAt_.store(nanos, std::memory_order_relaxed);
    totalWrites_.fetch_add(1, std::memory_order_relaxed);
}

std::optional<SystemTime> AudioTrackTally::load(const std::atomic<std::int64_t>& word)
{
    const std::int64_t nanos = word.load(std::memory_order_relaxed);
    // The sentinel means no buffer has been noted since the last reset.
    if (nanos == none) {
        return std::nullopt;
    }
    return SystemTime(std::chrono::duration_cast<SystemTime::duration>(std::chrono::nanoseconds(nanos)));
}

std::optional<std::string> AudioTrackTally::writeFailureSummary() const
{
    const std::int64_t failed = failedWrites();
    if (failed < 1) {
        return std::nullopt;
    }
    return std::to_string(failed) + " of " + std::to_string(totalWrites()) + " buffer writes failed";
}

} // namespace vellumo
