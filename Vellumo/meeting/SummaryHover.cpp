#include "meeting/SummaryHover.h"

namespace vellumo {

void SummaryHoverState::releaseRow(const SummaryHoveredRow& key)
{
    if (row() == key) row.set(std::nullopt);
}

void SummaryHoverState::releaseSection(SummarySection kind)
{
    if (section() == kind) section.set(std::nullopt);
}

} // namespace vellumo
