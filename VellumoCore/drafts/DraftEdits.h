#pragma once

#include "drafts/ShareDraftKind.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vellumo {

struct DraftProvenance;

// The reader's change to one draft, in the kind's edits file. The draft file itself is
// never changed by the reader.
struct DraftEdits {
    // The created_at of the draft's provenance the reader changed.
    std::string editedFrom;
    // Only the e-mail has a subject.
    std::optional<std::string> subject;
    // The whole text as the reader left it.
    std::optional<std::string> body;

    bool isEmpty() const { return !subject && !body; }
    bool matches(const DraftProvenance& provenance) const;
    bool operator==(const DraftEdits&) const = default;

    // None for a missing, unreadable or undecodable file; never throws.
    static std::optional<DraftEdits> load(ShareDraftKind kind, const std::filesystem::path& folder);
    // Writes a non-empty record; removes the file for none or an empty one (a missing
    // file is no error). Throws std::system_error.
    static void save(const std::optional<DraftEdits>& edits, ShareDraftKind kind, const std::filesystem::path& folder);
    void writeFile(const std::string& name, const std::filesystem::path& folder) const;
};

} // namespace vellumo
