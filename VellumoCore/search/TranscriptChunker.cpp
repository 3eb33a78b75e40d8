/*
 * Turns transcript segments into numbered lines and groups those lines into fixed time windows,
 * joining the text of each window into one chunk. lines() numbers the segments and drops those
 * that plausible() rejects; chunks() takes such lines, sorts them and collects them per window.
 * Both rest on the one-day bound of withinDay(). No state is kept between calls, so the same lines
 * and window give equal chunks.
 */
#include "search/TranscriptChunker.h"

#include "log/PipelineLog.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

namespace vellumo {

namespace {

// C++ division rounds toward zero, so an inexact negative quotient needs one less: floorDiv(-1,
// 30000) is -1, not 0. In chunks() this keeps a line that ends exactly at the origin out of window
// 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool withinDay(std::int64_t ms)
{
    return ms >= -TranscriptChunker::maxLineMS && ms <= TranscriptChunker::maxLineMS;
}

} // namespace

bool TranscriptChunker::plausible(const Line& line, std::int64_t durationMS)
{
    if (!withinDay(line.startMS) || !withinDay(line.endMS))
        return false;
    if (durationMS > 0 && durationMS <= maxLineMS) {
        // A recording of 60000 ms accepts times up to 660000. A duration longer than a day sets no
        // limit, which also keeps this sum from overflowing.
        const std::int64_t limit = durationMS + durationMarginMS;
        if (line.startMS > limit || line.endMS > limit)
            return false;
    }
    return true;
}

std::vector<TranscriptChunker::Line> TranscriptChunker::lines(const std::vector<Transcript::Segment>& segments,
                                                             std::int64_t durationMS, const std::string& session)
{
    std::vector<Line> result;
    result.reserve(segments.size());
    std::int64_t ordinal = 0;
    std::int64_t dropped = 0;
    std::optional<Line> firstDropped;
    for (const Transcript::Segment& segment : segments) {
        // The ordinal advances for dropped segments too, so a line's number stays its position in
        // the transcript.
        Line line{ordinal++, segment.speaker, segment.startMs, segment.endMs, segment.text};
        if (plausible(line, durationMS)) {
            result.push_back(std::move(line));
        } else if (dropped++ == 0) {
            firstDropped = std::move(line);
        }
    }
    // One record per transcript: a damaged file may hold thousands of such lines.
    if (firstDropped)
        PipelineLog::log(PipelineStage::store, PipelineSeverity::warn, session, PipelinePrivacy::safe,
                         fmt::format("transcript chunks: {} line(s) with impossible times left out (first: line {}, "
                                     "{} to {} ms; recording {} ms)",
                                     dropped, firstDropped->ordinal, firstDropped->startMS, firstDropped->endMS, durationMS));
    return result;
}

std::vector<TranscriptChunker::Chunk> TranscriptChunker::chunks(std::vector<Line> lines, std::int64_t windowMS)
{
    std::vector<Chunk> result;
    if (windowMS <= 0)
        return result;
    // With every time within a day of zero no window arithmetic below can overflow.
    std::erase_if(lines, [](const Line& line) { return !withinDay(line.startMS) || !withinDay(line.endMS); });
    if (lines.empty())
        return result;
    // Windows inherit this order, and the front line then holds the earliest start.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
        return a.startMS != b.startMS ? a.startMS < b.startMS : a.ordinal < b.ordinal;
    });
    const std::int64_t earliest = lines.front().startMS;
    std::int64_t latest = lines.front().endMS;
    for (const Line& line : lines)
        latest = std::max(latest, line.endMS);
    // A start of 45000 gives 30000, and -45000 gives -30000, so a line may begin before the
    // origin; clamping its first window to 0 covers that.
    const std::int64_t origin = earliest / windowMS * windowMS; // toward zero
    if (origin >= latest)
        return result;

    // Window k is [origin + k·window, origin + (k+1)·window). A line belongs to
    // the windows that start before its end and end after its start; only
    // windows holding a line are ever visited.
    std::map<std::int64_t, std::vector<const Line*>> members;
    // The map points into `lines`, which must not change from here on.
    for (const Line& line : lines) {
        // With origin 0, a line from 25000 to 60000 gets windows 0 and 1; the -1 on the end keeps
        // it out of window 2. A zero-length line at 30000 gets first 1 and last 0, so it joins
        // none.
        const std::int64_t first = std::max<std::int64_t>(0, floorDiv(line.startMS - origin, windowMS));
        const std::int64_t last = floorDiv(line.endMS - origin - 1, windowMS);
        for (std::int64_t k = first; k <= last; ++k)
            members[k].push_back(&line);
    }
    result.reserve(members.size());
    for (const auto& [k, inWindow] : members) {
        Chunk chunk;
        chunk.startMS = origin + k * windowMS;
        chunk.endMS = chunk.startMS + windowMS;
        // A window exists only once a line was pushed, so front() and back() are valid. Both
        // follow start order, not the lowest and highest ordinal.
        chunk.firstSegment = inWindow.front()->ordinal;
        chunk.lastSegment = inWindow.back()->ordinal;
        for (const Line* line : inWindow) {
            if (!chunk.text.empty())
                chunk.text += '\n';
            chunk.text += line->speaker;
            chunk.text += ": ";
            chunk.text += line->text;
        }
        result.push_back(std::move(chunk));
    }
    return result;
}

} // namespace vellumo
