#include "meeting/TranscriptPlayhead.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vellumo {

namespace {

double startSeconds(const Transcript::Segment& line) { return static_cast<double>(line.startMs) / 1000.0; }

} // namespace

std::optional<std::size_t> TranscriptPlayhead::activeLine(const std::vector<Transcript::Segment>& lines, double position,
                                                          bool isPlaying)
{
    if (!isPlaying && !(position > 0)) return std::nullopt;
    return lineIndex(lines, position);
}

bool TranscriptPlayhead::jumped(double last, double position, bool isScrubbing)
{
    if (isScrubbing) return position != last;
    return std::abs(position - last) > 1.0;
}

std::optional<std::size_t> TranscriptPlayhead::lineIndex(const std::vector<Transcript::Segment>& lines, double time)
{
    if (lines.empty() || std::isnan(time) || time < startSeconds(lines.front())) return std::nullopt;
    std::ptrdiff_t low = 0;
    std::ptrdiff_t high = static_cast<std::ptrdiff_t>(lines.size()) - 1;
    std::size_t answer = 0;
    while (low <= high) {
        std::ptrdiff_t middle = low + (high - low) / 2;
        if (time >= startSeconds(lines[static_cast<std::size_t>(middle)])) {
            answer = static_cast<std::size_t>(middle);
            low = middle + 1;
        } else {
            high = middle - 1;
        }
    }
    return answer;
}

std::optional<std::size_t> TranscriptPlayhead::lineIndexFor(std::int64_t startMs, const std::optional<std::string>& speaker,
                                                            const std::vector<Transcript::Segment>& lines)
{
    auto first = [&](auto predicate) -> std::optional<std::size_t> {
        auto it = std::find_if(lines.begin(), lines.end(), predicate);
        if (it == lines.end()) return std::nullopt;
        return static_cast<std::size_t>(it - lines.begin());
    };
    if (speaker) {
        auto hit = first([&](const Transcript::Segment& l) { return l.startMs == startMs && l.speaker == *speaker; });
        if (hit) return hit;
    }
    if (auto hit = first([&](const Transcript::Segment& l) { return l.startMs == startMs; })) return hit;
    if (auto hit = first([&](const Transcript::Segment& l) { return l.startMs <= startMs && startMs < l.endMs; })) {
        return hit;
    }
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (lines[i].startMs <= startMs) return i;
    }
    return std::nullopt;
}

double TranscriptPlayhead::lineProgress(double time, double start, double end, double limit)
{
    double e = std::max(start, std::min(end, limit));
    if (start < e) {
        double fraction = (time - start) / (e - start);
        if (std::isnan(fraction)) return 0;
        return std::clamp(fraction, 0.0, 1.0);
    }
    return time >= start ? 1 : 0;
}

double TranscriptPlayhead::lineRemaining(double time, double start, double end, double limit)
{
    double e = std::max(start, std::min(end, limit));
    return std::max(0.0, e - std::max(time, start));
}

TranscriptHighlightTiming::Span TranscriptHighlightTiming::span(std::int64_t index,
                                                                const std::vector<Transcript::Segment>& lines)
{
    if (index < 0 || static_cast<std::size_t>(index) >= lines.size()) return {0, 0};
    auto i = static_cast<std::size_t>(index);
    double start = startSeconds(lines[i]);
    double end = i + 1 < lines.size() ? startSeconds(lines[i + 1]) : std::numeric_limits<double>::infinity();
    return {start, std::max(end, start)};
}

std::int64_t TranscriptHighlightTiming::holdNanoseconds(bool reducedMotion)
{
    return reducedMotion ? 0 : holdNanosecondsDefault;
}

std::optional<std::size_t> TranscriptPlayhead::nearestLine(std::int64_t startMs, const std::vector<Transcript::Segment>& lines)
{
    std::optional<std::size_t> best;
    std::int64_t bestDistance = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto distance = std::llabs(lines[i].startMs - startMs);
        if (!best || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace vellumo
