#pragma once

#include "drafts/SummaryFingerprint.h"
#include "foundation/Iso8601.h"
#include "summaries/MeetingSummary.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// Everything a share draft is written from, gathered from the session folder: the
// summary with the reader's summary edits applied (never the transcript), the title,
// the named people bound to the meeting's voices with the user first, and the recording's
// start and length.
struct DraftSource {
    std::optional<std::string> title;
    MeetingSummary summary;
    SummaryFingerprint fingerprint;
    std::vector<std::string> attendees;
    std::optional<std::string> sender;
    std::optional<SystemTime> startedAt;
    std::int64_t durationSeconds = 0;

    bool operator==(const DraftSource&) const = default;

    // None when "summary.json" is missing, unreadable or undecodable; everything else
    // degrades quietly. `speakers` is the folder of person records.
    static std::optional<DraftSource> load(const std::filesystem::path& folder, const std::filesystem::path& speakers);

    struct Names {
        std::vector<std::string> attendees;
        std::optional<std::string> sender;
    };
    static Names loadNames(const std::filesystem::path& folder, const std::filesystem::path& speakers);

    // The user prompt of both drafting tasks; only the e-mail's has the "Writer: " line.
    std::string prompt(bool forEmail) const;
};

} // namespace vellumo
