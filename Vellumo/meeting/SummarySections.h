#pragma once

#include "summaries/MeetingSummary.h"
#include "summaries/SummaryEdits.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// The mark before a summary row or a line of a topic list.
enum class SummaryMarker { settled, quote, rank, square, question };

// One section of the summary pane as it is drawn: which rows, in which order, with which marks,
// counts and affordances. Built from the shown summary (the reader's edits laid over it).
struct SummarySectionView {
    struct Row {
        // The row's place in the summary's own list (a key point: its topic's index), which
        // every edit of the row names.
        std::int64_t index = 0;
        // The row's place in the section, which a ranked marker shows.
        std::int64_t position = 0;
        std::string text;
        bool isChanged = false;
        // Action points only; `owner` empty when nobody is named.
        bool hasOwner = false;
        std::optional<std::string> owner;
        bool operator==(const Row&) const = default;
    };

    SummarySection section = SummarySection::decisions;
    bool isKeyPoints = false;
    std::string title;
    std::optional<std::string> count;
    SummaryMarker marker = SummaryMarker::quote;
    std::vector<Row> rows;
    std::optional<std::string> emptyText;
    // None: rows cannot be added here.
    std::optional<std::string> addLabel;
    bool hasChecklist = false;
    bool isOverridden = false;
    // Key points that leave topics out: the whole list, read-only behind a disclosure; empty
    // when every topic is a key point.
    std::vector<std::string> allTopics;
    std::string allTopicsTitle;
    std::string showAllLabel;
    std::string hideLabel;

    bool operator==(const SummarySectionView&) const = default;
};

// A control of a section's header.
enum class SummaryHeaderControl { restore, checklist, copy };

namespace SummarySections {
// Decisions, topics (ranked key points when the summary marks some), action points and open
// questions, in that order; an absent list leaves its section out.
std::vector<SummarySectionView> make(const MeetingSummary& shown, const SummaryEditMarks& marks);
// The controls of a section's header, in the order they stand: putting back what the model
// wrote (in editing mode, for a section the edits replaced), the action points' checklist copy,
// and always the section's copy.
std::vector<SummaryHeaderControl> headerControls(const SummarySectionView& section, bool isEditing);
// Whether the button that puts back the whole summary the model wrote is offered: in editing
// mode, once a row or the paragraph was changed or a section's list replaced.
bool offersRestoreAll(const SummaryEditMarks& marks, bool isEditing);
} // namespace SummarySections

} // namespace vellumo
