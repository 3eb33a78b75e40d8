#pragma once

#include "foundation/SessionFiles.h"
#include "sessions/Transcript.h"
#include "summaries/ReviewParameters.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo {

// "transcript.corrected.json": the language model's review of a transcript.
struct CorrectedTranscript {
    std::string model;
    std::string task;
    std::string baseModel;
    std::string createdAt;
    std::vector<Transcript::Segment> segments;
    std::optional<std::int64_t> failedWindows;
    std::optional<ReviewParameters> debugParams;

    static constexpr const char* fileName = SessionFiles::transcriptCorrected.data();
    static constexpr const char* taskID = "transcript-correction-v1";

    bool operator==(const CorrectedTranscript&) const = default;

    static std::optional<CorrectedTranscript> decode(std::string_view json);
    // Nothing when the file is missing, unreadable or does not decode.
    static std::optional<CorrectedTranscript> read(const std::filesystem::path& folder);

    // Pretty-printed with sorted keys.
    std::string encode() const;
    // Writes "transcript.corrected.json" atomically; throws std::system_error.
    void write(const std::filesystem::path& folder) const;

    // The original segments with every correction that `CorrectionPolicy` accepts under
    // the ratio; only texts change, and entries for no segment are never used.
    static std::vector<Transcript::Segment> mergedSegments(const std::map<std::int64_t, std::string>& corrections,
                                                           const std::vector<Transcript::Segment>& original,
                                                           double maxEditRatio);
};

} // namespace vellumo
