#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Iso8601.h"

namespace vellumo {

// The pipeline an event belongs to. Declaration order is the iteration order of `all`.
enum class PipelineStage { app, detection, recording, transcription, review, summary, store, mcp };

// Ordered info < warn < error.
enum class PipelineSeverity { info, warn, error };

// A sensitive message may carry user content (transcript text, application or
// meeting names, an error's full description); it never reaches the system log.
enum class PipelinePrivacy { safe, sensitive };

struct PipelineStages {
    static constexpr std::array<PipelineStage, 8> all{
        PipelineStage::app,    PipelineStage::detection, PipelineStage::recording, PipelineStage::transcription,
        PipelineStage::review, PipelineStage::summary,   PipelineStage::store,     PipelineStage::mcp,
    };
};

std::string_view toString(PipelineStage stage);
std::string_view toString(PipelineSeverity severity);
std::string_view toString(PipelinePrivacy privacy);
// "I", "W", "E".
std::string_view letter(PipelineSeverity severity);

// The text forms back; none for any other text.
std::optional<PipelineStage> pipelineStageFromString(std::string_view text);
std::optional<PipelineSeverity> pipelineSeverityFromString(std::string_view text);

// One diagnostic record of the pipeline log.
struct PipelineLogRecord {
    SystemTime timestamp;
    PipelineStage stage = PipelineStage::app;
    PipelineSeverity severity = PipelineSeverity::info;
    // The session folder's name; none for application-wide events.
    std::optional<std::string> session;
    std::string message;
    PipelinePrivacy privacy = PipelinePrivacy::safe;

    bool operator==(const PipelineLogRecord&) const = default;
};

} // namespace vellumo
