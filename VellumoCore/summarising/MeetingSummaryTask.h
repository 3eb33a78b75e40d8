#pragma once

#include "language/LanguageEngine.h"
#include "models/LanguageModelKind.h"
#include "summaries/ActionItem.h"
#include "summarising/ChunkNotesTask.h"
#include "summarising/IndexedSegment.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vellumo {

// What a summary is made from: the whole transcript in one pass, or the notes of each
// chunk that produced some, in transcript order.
struct SummaryMaterial {
    struct Transcript {
        std::vector<IndexedSegment> segments;
        bool operator==(const Transcript&) const = default;
    };
    struct Notes {
        std::vector<ChunkNotes> notes;
        bool operator==(const Notes&) const = default;
    };
    std::variant<Transcript, Notes> value;

    static SummaryMaterial transcript(std::vector<IndexedSegment> segments) { return {Transcript{std::move(segments)}}; }
    static SummaryMaterial notes(std::vector<ChunkNotes> notes) { return {Notes{std::move(notes)}}; }
    bool operator==(const SummaryMaterial&) const = default;
};

// The model's summary before it becomes a document.
struct SummaryDraft {
    std::optional<std::string> title;
    std::string summary;
    std::vector<std::string> topics;
    std::vector<std::string> questions;
    std::vector<std::string> decisions;
    // 0-based indices into `topics`.
    std::vector<std::int64_t> highlights;
    std::vector<ActionItem> actions;

    bool operator==(const SummaryDraft&) const = default;
};

// Turns summary material into a draft: title, prose, topics, questions, decisions,
// highlights and actions.
struct MeetingSummaryTask {
    using Input = SummaryMaterial;
    using Output = SummaryDraft;
    static constexpr std::string_view id = "meeting-summary-v3";

    std::string systemPrompt = defaultSystemPrompt();

    static const std::string& defaultSystemPrompt();
    static const std::string& systemPromptForKind(LanguageModelKind kind);
    Prompt prompt(const Input& material) const;
    Output parse(const std::string& reply, const Input& material) const;
    // The reply alone; throws SummaryReplyError.
    static SummaryDraft parse(const std::string& reply);
};

} // namespace vellumo
