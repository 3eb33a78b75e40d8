#include "asking/AskStage.h"

#include "Strings.h"

#include <array>

namespace vellumo {

namespace {

constexpr std::array<std::string_view, 4> rungNames{"droppedText", "wholeMeeting", "semanticOnly", "recent"};

} // namespace

std::string_view AskStage::rungText(Rung rung)
{
    return rungNames[static_cast<std::size_t>(rung)];
}

std::optional<AskStage::Rung> AskStage::rungFromText(std::string_view text)
{
    for (std::size_t i = 0; i < rungNames.size(); ++i)
        if (rungNames[i] == text)
            return static_cast<Rung>(i);
    return std::nullopt;
}

std::optional<AskStage::Rung> AskStage::rungForWidening(AskWidening widening)
{
    return rungFromText(askWideningText(widening));
}

std::string AskStage::plannedLine(AskIntent intent)
{
    switch (intent) {
    case AskIntent::meetings: return Strings::localized("ask.stage.planned.meetings", "Ask is looking for meetings.");
    case AskIntent::digest: return Strings::localized("ask.stage.planned.digest", "Ask is looking for discussed topics.");
    case AskIntent::utterances: return Strings::localized("ask.stage.planned.utterances", "Ask is looking for spoken lines.");
    case AskIntent::actions: return Strings::localized("ask.stage.planned.actions", "Ask is looking for agreed actions.");
    case AskIntent::stats: return Strings::localized("ask.stage.planned.stats", "Ask is counting meetings.");
    }
    return {};
}

std::string AskStage::line() const
{
    if (auto planned = as<Planned>())
        return plannedLine(planned->intent);
    if (auto widened = as<Widened>()) {
        switch (widened->rung) {
        case Rung::droppedText: return Strings::localized("ask.stage.widened.droppedText", "Ask is dropping an unmatched phrase.");
        case Rung::wholeMeeting:
            return Strings::localized("ask.stage.widened.wholeMeeting", "Ask is reading a whole meeting after an exact match failed.");
        case Rung::semanticOnly: return Strings::localized("ask.stage.widened.semanticOnly", "Ask is widening a search by meaning.");
        case Rung::recent: return Strings::localized("ask.stage.widened.recent", "Ask is reading meetings in the requested period.");
        }
    }
    if (auto found = as<Found>()) {
        switch (found->intent) {
        case AskIntent::meetings:
        case AskIntent::digest: return Strings::plural("ask.stage.found.meetings", "How many meetings Ask found.", found->matched);
        case AskIntent::utterances: return Strings::plural("ask.stage.found.lines", "How many spoken lines Ask found.", found->matched);
        case AskIntent::actions: return Strings::plural("ask.stage.found.actions", "How many actions Ask found.", found->matched);
        case AskIntent::stats: return Strings::localized("ask.stage.found.stats", "Ask finished counting meetings.");
        }
    }
    if (auto reading = as<Reading>())
        return Strings::format("ask.stage.reading", "How many retrieved records Ask is reading.", {reading->read, reading->returned});
    switch (*as<Plain>()) {
    case Plain::readingIndex: return Strings::localized("ask.stage.readingIndex", "Ask is reading the meeting index.");
    case Plain::loadingModel: return Strings::localized("ask.stage.loadingModel", "Ask is loading its model.");
    case Plain::planning: return Strings::localized("ask.stage.planning", "Ask is deciding what to search for.");
    case Plain::searching: return Strings::localized("ask.stage.searching", "Ask is searching the user's meetings.");
    case Plain::answering: return Strings::localized("ask.stage.answering", "Ask is writing the answer.");
    case Plain::retrying: return Strings::localized("ask.stage.retrying", "Ask is retrying a malformed model reply.");
    }
    return {};
}

std::optional<std::string> AskStage::detail() const
{
    if (as<Reading>())
        return Strings::localized("ask.stage.reading.detail", "Some retrieved records do not fit in the model context.");
    if (is(Plain::loadingModel))
        return Strings::localized("ask.stage.loadingModel.detail", "The model loads for the first question in a session.");
    if (is(Plain::retrying))
        return Strings::localized("ask.stage.retrying.detail", "Ask is starting the answer over.");
    return std::nullopt;
}

AskStage::Tone AskStage::tone() const
{
    if (as<Widened>() || is(Plain::retrying))
        return Tone::widen;
    if (as<Found>())
        return Tone::found;
    return Tone::work;
}

bool AskStage::isAnnounced() const
{
    return as<Widened>() || as<Found>() || is(Plain::answering) || is(Plain::retrying);
}

std::string AskReplanReason::feedback() const
{
    if (kind == Kind::foundNothing)
        return "matched nothing.";
    return "matched " + std::to_string(matched) + " records, which is too many to answer from. Narrow it.";
}

} // namespace vellumo
