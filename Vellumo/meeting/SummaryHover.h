#pragma once

#include "foundation/Observed.h"
#include "summaries/SummaryEdits.h"

#include <cstdint>
#include <optional>

namespace vellumo {

// One row of the summary pane: its section and its index in that section's list of the
// summary (a key point: its topic's index).
struct SummaryHoveredRow {
    SummarySection section = SummarySection::decisions;
    std::int64_t index = 0;
    bool operator==(const SummaryHoveredRow&) const = default;
};

// The summary pane's one hover record, shared by its rows, section headers and overview, so
// that one row and one section header at a time show their controls. Each field is observed on
// its own, and writing the value a field holds tells nobody.
class SummaryHoverState {
public:
    // The row whose controls show.
    Observed<std::optional<SummaryHoveredRow>> row;
    // The section whose header shows its controls.
    Observed<std::optional<SummarySection>> section;
    Observed<bool> isOverviewHovered{false};

    // A row, section or overview the pointer entered claims its field at once.
    void claimRow(const SummaryHoveredRow& key) { row.set(key); }
    void claimSection(SummarySection kind) { section.set(kind); }
    // A release empties the field only while it still holds what is released: the pointer may
    // already have reached the next row or section, whose claim stands.
    void releaseRow(const SummaryHoveredRow& key);
    void releaseSection(SummarySection kind);

    bool isRowActive(const SummaryHoveredRow& key) const { return row() == key; }
    bool isSectionActive(SummarySection kind) const { return section() == kind; }
};

} // namespace vellumo
