#pragma once

#include "foundation/SessionFiles.h"
#include "summaries/ActionItem.h"
#include "summaries/SummaryParameters.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

struct SummaryEdits;

// The "summary.json" document of a session folder: the parts the reader's
// overlay replaces and the identity ("created_at") it is bound to.
struct MeetingSummary {
    // Which transcript variant the summary was made from.
    enum class Source { original, corrected };

    std::string model;
    std::string task;
    std::string baseModel;
    Source source = Source::original;
    std::int64_t sourceSegments = 0;
    std::optional<std::string> groupID;
    std::optional<std::string> groupTask;
    std::optional<std::int64_t> chunks;
    std::optional<std::int64_t> failedChunks;
    // The identity of the summary for the reader's overlay.
    std::string createdAt;
    std::optional<std::string> title;
    std::string summary;
    std::optional<std::vector<std::string>> topics;
    std::optional<std::vector<std::string>> questions;
    std::optional<std::vector<std::string>> decisions;
    // 0-based positions into `topics`.
    std::optional<std::vector<std::int64_t>> highlights;
    std::vector<ActionItem> actions;
    std::optional<std::map<std::string, std::string>> speakerNames;
    // Present only when a run's tuning differed from its engine's standard record.
    std::optional<SummaryParameters> debugParams;

    // The task that writes every summary.
    static constexpr const char* taskID = "meeting-summary-v3";

    bool operator==(const MeetingSummary&) const = default;

    static constexpr const char* fileName = SessionFiles::summary.data();
    // "original" or "corrected".
    std::string_view sourceName() const { return source == Source::corrected ? "corrected" : "original"; }
    // Nothing when a required member is missing or has the wrong type.
    static std::optional<MeetingSummary> decode(std::string_view json);
    // Pretty-printed with sorted keys; absent optional fields are left out.
    std::string encode() const;
    // Writes "summary.json" atomically; throws std::system_error, leaving the old file.
    void write(const std::filesystem::path& folder) const;

    // Tells apart two summaries that share "created_at" (written within one second):
    // a digest of the whole document, which never changes once written.
    std::string identityDigest() const;

    // The highlight positions inside the topic list, each once, in order, at most five.
    std::vector<std::int64_t> validHighlights() const;

    // The summary as the reader sees it with their overlay laid over it; an
    // overlay made against another summary is ignored.
    MeetingSummary applyingEdits(const std::optional<SummaryEdits>& overlay) const;
};

} // namespace vellumo
