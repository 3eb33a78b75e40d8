#include "meeting/SummaryPresentation.h"

#include "Strings.h"

namespace vellumo {

std::string SummaryPresentation::Unavailability::message() const
{
    if (const auto* ordinary = std::get_if<Ordinary>(&value)) return ordinary->text;
    if (const auto* helper = std::get_if<HelperUnavailable>(&value)) return helper->error.what();
    switch (std::get<Simple>(value)) {
    case Simple::emptyTranscript:
        return Strings::localized("summary.unavailable.emptyTranscript", "The transcript has no words in it.");
    case Simple::modelNotDownloaded:
        return Strings::localized("summary.unavailable.modelNotDownloaded",
                                  "The summary model is not downloaded; names where the download lives.");
    case Simple::unsupportedHardware:
        return Strings::localized("summary.unavailable.unsupportedHardware",
                                  "The summary model needs Apple Silicon; nothing to switch on or download.");
    case Simple::noReadableParts:
        return Strings::localized("summary.unavailable.noReadableParts",
                                  "Too little of the meeting was transcribed to summarise.");
    case Simple::unusableOutput:
        return Strings::localized("summary.unavailable.unusableOutput",
                                  "The model's reply could not be used; trying again often works.");
    }
    return {};
}

SummaryPresentation::State SummaryPresentation::state(const std::optional<MeetingSummary>& summary,
                                                      const std::optional<Unavailability>& failure,
                                                      const std::optional<SessionActivity>& activity,
                                                      std::int64_t segmentCount,
                                                      const std::optional<SpeakerNames>& speakerNames, bool reloading)
{
    if (activity) {
        Running running{*activity, std::nullopt, std::nullopt, activity->stage.is<SessionActivity::Stage::Reducing>()};
        if (const auto* chunk = activity->stage.as<SessionActivity::Stage::SummarizingChunk>()) {
            running.part = chunk->part;
            running.total = chunk->of;
        }
        return running;
    }
    if (!summary) {
        if (reloading) return Loading{};
        if (failure) return Unavailable{*failure};
        return Absent{};
    }
    if (failure) return PresentAfterFailure{*summary, failure->message()};
    if (summary->sourceSegments != segmentCount) return Stale{*summary};
    if (summary->failedChunks && *summary->failedChunks >= 1) return Incomplete{*summary, *summary->failedChunks};
    if (summary->speakerNames && speakerNames && *summary->speakerNames != *speakerNames) return NamesChanged{*summary};
    return Present{*summary};
}

} // namespace vellumo
