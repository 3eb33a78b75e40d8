#pragma once

#include "foundation/SessionFiles.h"
#include "summaries/ActionItem.h"
#include "summaries/MeetingSummary.h"
#include "sessions/TranscriptEditsFile.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

namespace vellumo {

class Clock;

// The list sections of a summary, in the order they are listed and marked.
enum class SummarySection { decisions, topics, actions, questions };

const std::vector<SummarySection>& allSummarySections();
std::string_view toString(SummarySection section);
std::optional<SummarySection> summarySectionFromString(std::string_view text);

// One edit the reader makes to a summary on the meeting page.
struct SummaryChange {
    struct Prose {
        std::string text;
        bool operator==(const Prose&) const = default;
    };
    struct Row {
        SummarySection section{};
        std::int64_t index = 0;
        std::string text;
        bool operator==(const Row&) const = default;
    };
    struct Owner {
        std::int64_t index = 0;
        std::optional<std::string> owner;
        bool operator==(const Owner&) const = default;
    };
    struct Remove {
        SummarySection section{};
        std::int64_t index = 0;
        bool operator==(const Remove&) const = default;
    };
    struct Add {
        SummarySection section{};
        std::string text;
        bool operator==(const Add&) const = default;
    };
    struct Restore {
        // No section: the whole summary.
        std::optional<SummarySection> section;
        bool operator==(const Restore&) const = default;
    };

    std::variant<Prose, Row, Owner, Remove, Add, Restore> value;

    static SummaryChange prose(std::string text) { return {Prose{std::move(text)}}; }
    static SummaryChange row(SummarySection section, std::int64_t index, std::string text)
    {
        return {Row{section, index, std::move(text)}};
    }
    static SummaryChange owner(std::int64_t index, std::optional<std::string> owner)
    {
        return {Owner{index, std::move(owner)}};
    }
    static SummaryChange remove(SummarySection section, std::int64_t index) { return {Remove{section, index}}; }
    static SummaryChange add(SummarySection section, std::string text) { return {Add{section, std::move(text)}}; }
    static SummaryChange restore(std::optional<SummarySection> section = std::nullopt) { return {Restore{section}}; }

    bool operator==(const SummaryChange&) const = default;
};

// A damaged "summary.edits.json" (it does not decode, or exists but cannot be
// read). The file is left in place.
class SummaryEditsError : public EditOverlayError {
public:
    using EditOverlayError::EditOverlayError;
};

// The reader's overlay on a summary ("summary.edits.json"). A present field
// replaces the summary's field of the same name as a whole.
struct SummaryEdits : EditOverlayFile<SummaryEdits> {
    static constexpr std::string_view fileName = SessionFiles::summaryEdits;

    std::string editedFrom;
    // The digest of the summary the overlay was made for; overlays written before it
    // existed carry none and are matched by "created_at" alone.
    std::optional<std::string> editedFromDigest;
    std::optional<std::string> summary;
    std::optional<std::vector<std::string>> decisions;
    std::optional<std::vector<std::string>> topics;
    std::optional<std::vector<std::int64_t>> highlights;
    std::optional<std::vector<ActionItem>> actions;
    std::optional<std::vector<std::string>> questions;

    bool isEmpty() const { return !summary && !decisions && !topics && !highlights && !actions && !questions; }
    bool operator==(const SummaryEdits&) const = default;

    static std::optional<SummaryEdits> decode(std::string_view json);
    std::string encode() const;

    // Read, edit and save. Throws SummaryEditsError for a damaged file (left
    // untouched) and std::system_error for file failures.
    static void modify(const std::filesystem::path& folder, const MeetingSummary& summary,
                       const std::function<void(SummaryEdits&)>& change);

    void apply(const SummaryChange& change, const MeetingSummary& summary);
    // The rows a section shows now (for actions, the item texts).
    std::vector<std::string> rows(SummarySection section, const MeetingSummary& summary) const;
    // "created_at" is whole seconds, so two summaries written within one second share
    // it; the digest keeps edits made for one from landing on the other.
    bool matches(const MeetingSummary& summary) const
    {
        return editedFrom == summary.createdAt && (!editedFromDigest || *editedFromDigest == summary.identityDigest());
    }
};

// What a summary overlay changed, for the change marks of the meeting page.
struct SummaryEditMarks {
    // Only sections with at least one changed row.
    std::map<SummarySection, std::set<std::int64_t>> changedRows;
    bool proseChanged = false;
    std::set<SummarySection> overriddenSections;

    static SummaryEditMarks compute(const SummaryEdits& overlay, const MeetingSummary& summary);
    static SummaryEditMarks empty() { return {}; }
    bool isRowChanged(SummarySection section, std::int64_t position) const;
    std::int64_t count() const;

    bool operator==(const SummaryEditMarks&) const = default;
};

} // namespace vellumo
