#include "navigation/TranscriptFocus.h"

#include "analytics/Uuid.h"

namespace vellumo {

TranscriptFocus TranscriptFocus::make(std::string session, std::int64_t startMs, Placement placement,
                                      std::optional<std::string> label)
{
    return {std::move(session), startMs, std::move(label), placement, Uuid::random().text()};
}

std::optional<std::size_t> nearestLineIndex(std::int64_t timeMs, const std::vector<std::int64_t>& lineStartsMs)
{
    if (lineStartsMs.empty()) return std::nullopt;
    const auto distance = [timeMs](std::int64_t start) { return start > timeMs ? start - timeMs : timeMs - start; };
    std::size_t best = 0;
    for (std::size_t i = 1; i < lineStartsMs.size(); ++i) {
        if (distance(lineStartsMs[i]) < distance(lineStartsMs[best])) best = i;
    }
    return best;
}

} // namespace vellumo
