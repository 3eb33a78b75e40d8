#include "summaries/MeetingSummary.h"

#include "sessions/SummaryEdits.h"

#include <algorithm>

namespace vellumo {

std::vector<std::int64_t> MeetingSummary::validHighlights() const
{
    std::vector<std::int64_t> valid;
    if (!topics || topics->empty() || !highlights) return valid;
    const auto count = static_cast<std::int64_t>(topics->size());
    for (std::int64_t position : *highlights) {
        if (valid.size() == 5) break;
        if (position < 0 || position >= count) continue;
        if (std::find(valid.begin(), valid.end(), position) != valid.end()) continue;
        valid.push_back(position);
    }
    return valid;
}

MeetingSummary MeetingSummary::applyingEdits(const std::optional<SummaryEdits>& overlay) const
{
    if (!overlay || !overlay->matches(*this)) return *this;
    MeetingSummary shown = *this;
    if (overlay->summary) shown.summary = *overlay->summary;
    if (overlay->topics) {
        shown.topics = overlay->topics;
        // Highlights point into the topic list, so they travel with it.
        shown.highlights = overlay->highlights;
    }
    if (overlay->questions) shown.questions = overlay->questions;
    if (overlay->decisions) shown.decisions = overlay->decisions;
    if (overlay->actions) shown.actions = *overlay->actions;
    shown.speakerNames.reset();
    return shown;
}

} // namespace vellumo
