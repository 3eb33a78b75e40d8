#include "meeting/TimelinePresentation.h"

#include "meeting/TranscriptLinePresentation.h"

#include <unicode/unistr.h>

#include <set>

namespace vellumo {

namespace {

icu::UnicodeString folded(const std::string& text)
{
    auto value = icu::UnicodeString::fromUTF8(text);
    value.foldCase();
    return value;
}

} // namespace

bool TranscriptTimelinePresentation::matches(const std::string& text, const std::string& query)
{
    if (query.empty()) return true;
    return folded(text).indexOf(folded(query)) >= 0;
}

TranscriptTimelinePresentation TranscriptTimelinePresentation::make(const std::optional<MeetingPageDocument>& document,
                                                                   const Inputs& inputs)
{
    TranscriptTimelinePresentation result;
    if (!document) return result;

    const bool showsReviewed = inputs.version == TranscriptVersion::reviewed && document->reviewed.has_value();
    // The version on show as the machine wrote it; the reader's corrections lie over it.
    const auto& machine = showsReviewed ? document->reviewed->segments : document->original.segments;
    result.activeSegments = document->segments(inputs.version);
    const auto& shown = result.activeSegments;

    const bool queryEmpty = inputs.query.empty();
    const auto needle = folded(inputs.query);
    for (std::size_t i = 0; i < shown.size(); ++i)
        if (queryEmpty || folded(shown[i].text).indexOf(needle) >= 0)
            result.visibleIndices.push_back(static_cast<std::int64_t>(i));

    result.lines.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        Line line;
        line.segment = shown[i];
        if (showsReviewed)
            line.reviewedOriginal = TranscriptLinePresentation::originalText(static_cast<std::int64_t>(i), shown,
                                                                            document->original.segments);
        line.turnStart = static_cast<double>(shown[i].startMs) / 1000.0;
        if (i + 1 < shown.size()) line.turnEnd = static_cast<double>(shown[i + 1].startMs) / 1000.0;
        const auto& before = i < machine.size() ? machine[i] : shown[i];
        line.isEdited = before.text != shown[i].text || before.speaker != shown[i].speaker;
        if (before.text != shown[i].text) line.machineText = before.text;
        line.machineSpeaker = before.speaker;
        result.lines.push_back(std::move(line));
    }

    std::set<std::string> seen;
    for (const auto& segment : document->original.segments)
        if (seen.insert(segment.speaker).second) result.speakerLabels.push_back(segment.speaker);
    result.speakerNames = document->speakerNames;

    result.items = TranscriptTimelineItems::build(shown, result.visibleIndices, inputs.startDate, inputs.durationSeconds,
                                                  inputs.timeZoneID, inputs.localeID);
    return result;
}

} // namespace vellumo
