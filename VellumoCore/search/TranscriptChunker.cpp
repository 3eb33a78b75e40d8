#include "search/TranscriptChunker.h"

#include <algorithm>

namespace vellumo {

namespace {

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

std::vector<TranscriptChunker::Chunk> TranscriptChunker::chunks(std::vector<Line> lines, std::int64_t windowMS)
{
    std::vector<Chunk> result;
    if (windowMS <= 0 || lines.empty())
        return result;
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        return a.startMS != b.startMS ? a.startMS < b.startMS : a.ordinal < b.ordinal;
    });
    std::int64_t earliest = lines.front().startMS;
    std::int64_t latest = lines.front().endMS;
    for (const Line& line : lines)
        latest = std::max(latest, line.endMS);
    const std::int64_t origin = earliest / windowMS * windowMS; // toward zero
    const std::int64_t windowCount = std::max<std::int64_t>(1, floorDiv(latest - origin + windowMS - 1, windowMS));

    // Lines of each window, in line order; a window is visited only when a line overlaps it.
    std::vector<std::vector<const Line*>> members(static_cast<std::size_t>(windowCount));
    for (const Line& line : lines) {
        std::int64_t first = std::max<std::int64_t>(0, floorDiv(line.startMS - origin, windowMS));
        for (std::int64_t k = first; k < windowCount; ++k) {
            const std::int64_t start = origin + k * windowMS;
            if (line.startMS >= start + windowMS)
                continue;
            if (line.endMS <= start)
                break;
            members[static_cast<std::size_t>(k)].push_back(&line);
        }
    }
    for (std::int64_t k = 0; k < windowCount; ++k) {
        const auto& inWindow = members[static_cast<std::size_t>(k)];
        if (inWindow.empty())
            continue;
        Chunk chunk;
        chunk.startMS = origin + k * windowMS;
        chunk.endMS = chunk.startMS + windowMS;
        chunk.firstSegment = inWindow.front()->ordinal;
        chunk.lastSegment = inWindow.back()->ordinal;
        for (const Line* line : inWindow) {
            if (!chunk.text.empty())
                chunk.text += '\n';
            chunk.text += line->speaker + ": " + line->text;
        }
        result.push_back(std::move(chunk));
    }
    return result;
}

} // namespace vellumo
