#include "meeting/TranscriptLinePresentation.h"

namespace vellumo {

const std::string& TranscriptLinePresentation::speakerName(const std::string& label, const SpeakerNames& names)
{
    auto it = names.find(label);
    return it != names.end() ? it->second : label;
}

bool TranscriptLinePresentation::isSelf(const Transcript::Segment& line) { return line.speaker == "me"; }

bool TranscriptLinePresentation::isUncertain(const Transcript::Segment& line)
{
    return line.minConfidence && *line.minConfidence < uncertainBelow;
}

std::optional<std::string> TranscriptLinePresentation::originalText(std::int64_t index,
                                                                    const std::vector<Transcript::Segment>& shown,
                                                                    const std::vector<Transcript::Segment>& other)
{
    if (index < 0) return std::nullopt;
    auto i = static_cast<std::size_t>(index);
    if (i >= shown.size() || i >= other.size()) return std::nullopt;
    if (shown[i].text == other[i].text) return std::nullopt;
    return other[i].text;
}

} // namespace vellumo
