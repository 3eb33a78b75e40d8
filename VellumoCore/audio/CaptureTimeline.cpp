/*
 * Stamps the first and the latest buffer on the uptime clock and works out the silence a restarted
 * capture owes its track. silenceFrames() changes neither stamp, so the next noteBuffer() is what
 * ends an outage.
 */
#include "audio/CaptureTimeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vellumo {

void CaptureTimeline::reset()
{
    firstNanos_.store(none, std::memory_order_relaxed);
    lastNanos_.store(none, std::memory_order_relaxed);
}

void CaptureTimeline::noteBuffer()
{
    const std::int64_t now = clock_.uptime().count();
    std::int64_t expected = none;
    // Succeeds only while the stamp is still none, so later buffers leave the first arrival alone.
    firstNanos_.compare_exchange_strong(expected, now, std::memory_order_relaxed);
    lastNanos_.store(now, std::memory_order_relaxed);
}

std::uint32_t CaptureTimeline::silenceFrames(double sampleRate, std::int64_t framesWritten) const
{
    const std::int64_t first = firstNanos_.load(std::memory_order_relaxed);
    const std::int64_t last = lastNanos_.load(std::memory_order_relaxed);
    if (first == none || last == none || !(sampleRate > 0)) return 0;
    const std::int64_t now = clock_.uptime().count();
    const double expected = std::floor(sampleRate * static_cast<double>(now - first) / 1e9);
    const double behind = expected - static_cast<double>(framesWritten);
    const double outage = std::floor(sampleRate * static_cast<double>(std::max<std::int64_t>(now - last, 0)) / 1e9);
    // At 48,000 Hz, with 10 s since the first buffer, 2 s since the last and 390,000 frames
    // written: behind is 90,000, outage 96,000, gap 90,000.
    const double gap = std::min(behind, outage);
    if (!(gap > 0)) return 0;
    return static_cast<std::uint32_t>(std::min(gap, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

} // namespace vellumo
