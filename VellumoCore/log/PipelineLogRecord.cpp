/*
 * Maps the log's stages, severities and privacy marks to fixed names, and stage and severity names
 * back to values. Parsing compares against the same toString names, so the two directions cannot
 * drift apart. The returned views point at string literals and stay valid for the whole run.
 */
#include "log/PipelineLogRecord.h"

namespace vellumo {

std::string_view toString(PipelineStage stage)
{
    // With no default label, a compiler that has switch warnings on can report a new stage left
    // without a name. The return after the switch covers values outside the enumerators.
    switch (stage) {
    case PipelineStage::app: return "app";
    case PipelineStage::detection: return "detection";
    case PipelineStage::recording: return "recording";
    case PipelineStage::transcription: return "transcription";
    case PipelineStage::review: return "review";
    case PipelineStage::summary: return "summary";
    case PipelineStage::store: return "store";
    case PipelineStage::mcp: return "mcp";
    }
    return "app";
}

std::string_view toString(PipelineSeverity severity)
{
    switch (severity) {
    case PipelineSeverity::info: return "info";
    case PipelineSeverity::warn: return "warn";
    case PipelineSeverity::error: return "error";
    }
    return "info";
}

std::string_view toString(PipelinePrivacy privacy)
{
    return privacy == PipelinePrivacy::sensitive ? "sensitive" : "safe";
}

// Each letter is one character, which keeps the columns after it aligned in the text log.
std::string_view letter(PipelineSeverity severity)
{
    switch (severity) {
    case PipelineSeverity::info: return "I";
    case PipelineSeverity::warn: return "W";
    case PipelineSeverity::error: return "E";
    }
    return "I";
}

// The match is exact and case-sensitive: "store" is found, "Store" gives nothing. Only stages
// listed in PipelineStages::all can be found.
std::optional<PipelineStage> pipelineStageFromString(std::string_view text)
{
    for (PipelineStage stage : PipelineStages::all)
        if (toString(stage) == text) return stage;
    return std::nullopt;
}

std::optional<PipelineSeverity> pipelineSeverityFromString(std::string_view text)
{
    // The severities are listed by hand here, so a new one must be added or its name will not be
    // read back.
    for (PipelineSeverity severity : {PipelineSeverity::info, PipelineSeverity::warn, PipelineSeverity::error})
        if (toString(severity) == text) return severity;
    return std::nullopt;
}

} // namespace vellumo
