#pragma once

#include "meeting/MeetingPageModel.h"

#include "presentation/TranscriptPresentation.h"
#include "sessions/SessionStatus.h"

#include <optional>
#include <string>

namespace vellumo {

// The page's own decisions about its frame: when the header folds while the body scrolls, the
// band the body leaves for it, and which rows stand above the body.
namespace MeetingPageLayout {
// `identityHeight`: the height of the header's title block. A folded header stays folded until
// the body scrolls back 24 points past where it folded.
bool headerCollapsed(bool isCollapsed, double offset, double identityHeight, bool isRenaming, bool screenReaderOn);
double bodyTopPadding(bool isCollapsed, double identityHeight);
bool showsProgressRow(bool hasActivity, SessionStatus status);
bool showsTape(MeetingDetailMode mode, bool transcriptReady);
} // namespace MeetingPageLayout

// What the transcript body shows while there is no transcript to read.
struct TranscriptStateContent {
    enum class Kind { none, progress, banner, loading };
    enum class Action { none, retry, openSettings, reveal };
    Kind kind = Kind::none;
    std::string tone;  // "info" or "error" for a banner
    std::string title;
    std::string message;
    Action action = Action::none;
    bool showsLog = false;
    std::string log;

    static TranscriptStateContent make(const TranscriptPresentation::State& state);
    bool operator==(const TranscriptStateContent&) const = default;
};

} // namespace vellumo
