#pragma once

#include "foundation/SessionFiles.h"
#include "sessions/Transcript.h"

#include <cstdint>
#include <filesystem>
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

    static constexpr const char* fileName = SessionFiles::transcriptCorrected.data();

    static std::optional<CorrectedTranscript> decode(std::string_view json);
    // Nothing when the file is missing, unreadable or does not decode.
    static std::optional<CorrectedTranscript> read(const std::filesystem::path& folder);
};

} // namespace vellumo
