#include "activity/SessionActivity.h"

#include <array>

namespace vellumo {

namespace {

constexpr std::array<std::pair<SessionActivity::Pipeline, std::string_view>, 4> pipelineNames{{
    {SessionActivity::Pipeline::transcription, "transcription"},
    {SessionActivity::Pipeline::review, "review"},
    {SessionActivity::Pipeline::summary, "summary"},
    {SessionActivity::Pipeline::semanticIndex, "semanticIndex"},
}};

} // namespace

bool SessionActivity::isRunning() const
{
    return !stage.is<Stage::Queued>() && !stage.is<Stage::WaitingForPower>();
}

std::string_view toString(SessionActivity::Pipeline pipeline)
{
    for (const auto& [value, name] : pipelineNames) {
        if (value == pipeline) return name;
    }
    return "";
}

std::optional<SessionActivity::Pipeline> sessionPipelineFromString(std::string_view text)
{
    for (const auto& [value, name] : pipelineNames) {
        if (name == text) return value;
    }
    return std::nullopt;
}

} // namespace vellumo
