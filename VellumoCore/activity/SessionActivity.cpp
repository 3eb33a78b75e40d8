#include "activity/SessionActivity.h"

#include "Strings.h"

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
    return !stage.is<Stage::Queued>() && !stage.is<Stage::WaitingForPower>() && !stage.is<Stage::WaitingForModel>();
}

std::string SessionActivity::label() const
{
    return std::visit(
        [this](const auto& s) -> std::string {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, Stage::Queued>) {
                switch (pipeline) {
                case Pipeline::transcription:
                    return Strings::localized("activity.queued.transcription", "A meeting waiting its turn to be transcribed.");
                case Pipeline::review:
                    return Strings::localized("activity.queued.review", "A meeting waiting its turn to be reviewed.");
                case Pipeline::summary:
                    return Strings::localized("activity.queued.summary", "A meeting waiting its turn to be summarised.");
                case Pipeline::semanticIndex:
                    return Strings::localized("activity.queued.index", "A meeting waiting its turn to be indexed for Ask.");
                }
                return {};
            } else if constexpr (std::is_same_v<S, Stage::Diarizing>) {
                return Strings::localized("activity.identifyingSpeakers", "A job separating speakers.");
            } else if constexpr (std::is_same_v<S, Stage::Transcribing>) {
                return Strings::localized("activity.transcribing", "A job turning audio into text.");
            } else if constexpr (std::is_same_v<S, Stage::Reviewing>) {
                return Strings::localized("activity.reviewing", "A job reviewing a transcript.");
            } else if constexpr (std::is_same_v<S, Stage::SummarizingChunk>) {
                return Strings::localized("activity.summarising", "A job summarising part of a meeting.");
            } else if constexpr (std::is_same_v<S, Stage::PreparingModel>) {
                return Strings::localized("activity.preparingModel", "A job loading its model.");
            } else if constexpr (std::is_same_v<S, Stage::Reducing>) {
                return Strings::localized("activity.writingSummary", "A job writing the final summary.");
            } else if constexpr (std::is_same_v<S, Stage::Indexing>) {
                return Strings::localized("activity.indexing", "A job indexing a meeting for Ask.");
            } else if constexpr (std::is_same_v<S, Stage::WaitingForPower>) {
                return Strings::localized("activity.waitingForPower", "A job paused until the Mac is on power.");
            } else {
                static_assert(std::is_same_v<S, Stage::WaitingForModel>);
                if (s.model)
                    return Strings::format("activity.waitingForNamedModel",
                                           "A meeting waiting for a model that could not be downloaded yet; the argument is the model's name.",
                                           {s.model->title()});
                return Strings::localized("activity.waitingForModel",
                                          "A meeting waiting for a model, which could not be downloaded yet.");
            }
        },
        stage.value);
}

std::optional<std::string> SessionActivity::progressDetail() const
{
    if (auto* s = stage.as<Stage::Queued>()) {
        return Strings::format("activity.queuePosition", "A job's position in the queue.", {s->position});
    }
    if (auto* s = stage.as<Stage::Transcribing>(); s && s->of >= 2) {
        return Strings::format("activity.track", "Current audio track and total tracks.", {s->index, s->of});
    }
    if (auto* s = stage.as<Stage::Reviewing>()) {
        return Strings::format("activity.window", "Current review window and total windows.", {s->window, s->of});
    }
    if (auto* s = stage.as<Stage::SummarizingChunk>()) {
        return Strings::format("activity.part", "Current summary part and total parts.", {s->part, s->of});
    }
    return std::nullopt;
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
