#pragma once

#include "meeting/SummaryPresentation.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace vellumo {

// What the summary pane shows for the summary's state: the kind of face, the notice over a
// summary that is shown, the message with its tone and the one action it offers.
struct SummaryPaneContent {
    enum class Kind { absent, running, present, failed, loading };
    // Which notice stands over a summary that is shown.
    enum class Notice { none, stale, namesChanged, incomplete, retryFailed };
    enum class Action { none, summarise, openSettings, useLocalModel };

    Kind kind = Kind::absent;
    Notice notice = Notice::none;
    std::string tone; // "", "info", "machine" or "error"
    std::string title;
    std::string message;
    Action action = Action::none;
    std::string actionLabel;
    std::optional<MeetingSummary> shown;
    bool operator==(const SummaryPaneContent&) const = default;

    // `summarising`: a summary was asked for on this page and is on its way; `hasTranscript`:
    // asking for a summary can work (the way out of a failure that leads elsewhere needs none);
    // `helperMessage` words a Helper failure.
    static SummaryPaneContent make(const SummaryPresentation::State& state, bool summarising, bool hasTranscript,
                                   const std::function<std::string(const std::exception&)>& helperMessage = {});
};

} // namespace vellumo
