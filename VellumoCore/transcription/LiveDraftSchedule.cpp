#include "transcription/LiveDraftSchedule.h"

#include <algorithm>
#include <cmath>

namespace vellumo {

std::optional<int> LiveDraftSchedule::pick(const std::vector<Candidate>& candidates, Instant now)
{
    std::vector<const Candidate*> ordered;
    for (const Candidate& c : candidates)
        if (c.track >= nextTrack)
            ordered.push_back(&c);
    for (const Candidate& c : candidates)
        if (c.track < nextTrack)
            ordered.push_back(&c);

    for (const Candidate* candidate : ordered) {
        auto n = static_cast<std::int64_t>(candidate->pending.size());
        if (n < minimumPending)
            continue;
        std::int64_t upTo = 0;
        if (auto found = last.find(candidate->track); found != last.end()) {
            Duration coolDown = std::max<Duration>(3 * found->second.took, std::chrono::seconds(4));
            if (now - found->second.at < coolDown)
                continue;
            upTo = found->second.upTo;
        }
        std::int64_t fresh = std::max<std::int64_t>(0, upTo - candidate->pendingStart);
        if (fresh >= n)
            continue;
        for (std::int64_t start = fresh; start < n; start += loudnessWindow) {
            std::int64_t end = std::min(n, start + loudnessWindow);
            float squares = 0;
            for (std::int64_t i = start; i < end; ++i)
                squares += candidate->pending[i] * candidate->pending[i];
            if (std::sqrt(squares / static_cast<float>(end - start)) >= loudnessThreshold) {
                nextTrack = candidate->track + 1;
                return candidate->track;
            }
        }
    }
    return std::nullopt;
}

} // namespace vellumo
