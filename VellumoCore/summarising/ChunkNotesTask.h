#pragma once

#include "language/LanguageEngine.h"
#include "summaries/ActionItem.h"
#include "summarising/IndexedSegment.h"

#include <string>
#include <vector>

namespace vellumo {

// What one chunk of a long meeting contributed.
struct ChunkNotes {
    std::vector<std::string> notes;
    std::vector<std::string> questions;
    std::vector<ActionItem> actions;

    bool operator==(const ChunkNotes&) const = default;
};

// Turns one chunk of a transcript into notes for the later fold.
struct ChunkNotesTask {
    using Input = std::vector<IndexedSegment>;
    using Output = ChunkNotes;
    static constexpr std::string_view id = "meeting-chunk-notes-v2";

    std::string systemPrompt = defaultSystemPrompt();

    static const std::string& defaultSystemPrompt();
    Prompt prompt(const Input& chunk) const;
    Output parse(const std::string& reply, const Input& chunk) const;
    // The reply alone; throws SummaryReplyError.
    static ChunkNotes parse(const std::string& reply);
};

// The system part when the text is not empty; the user part as lines joined by line
// feeds with none at the end.
Prompt makeTaskPrompt(const std::string& systemPrompt, const std::vector<std::string>& lines);

} // namespace vellumo
