#include "meeting/MeetingPageLayout.h"

#include "meeting/MeetingCopy.h"

namespace vellumo {

namespace MeetingPageLayout {

bool headerCollapsed(bool isCollapsed, double offset, double identityHeight, bool isRenaming, bool screenReaderOn)
{
    if (isRenaming || screenReaderOn) return false;
    const double reach = identityHeight + 28;
    if (identityHeight <= 0 || reach < 48) return false;
    const double threshold = isCollapsed ? reach - 24 : reach;
    return offset >= threshold;
}

double bodyTopPadding(bool isCollapsed, double identityHeight)
{
    return isCollapsed && identityHeight > 0 ? identityHeight + 28 : 0;
}

bool showsProgressRow(bool hasActivity, SessionStatus status) { return hasActivity && status != SessionStatus::pending; }

bool showsTape(MeetingDetailMode mode, bool transcriptReady)
{
    return mode == MeetingDetailMode::timeline && !transcriptReady;
}

} // namespace MeetingPageLayout

TranscriptStateContent TranscriptStateContent::make(const TranscriptPresentation::State& state)
{
    using S = TranscriptPresentation::State;
    using namespace ui;
    TranscriptStateContent content;
    auto banner = [&](std::string tone, std::string title, std::string message, Action action) {
        content.kind = Kind::banner;
        content.tone = std::move(tone);
        content.title = std::move(title);
        content.message = std::move(message);
        content.action = action;
    };
    if (state.is<S::Working>()) {
        content.kind = Kind::progress;
    } else if (const auto* failed = std::get_if<S::Failed>(&state.value)) {
        banner("error", MeetingCopy::stateFailedTitle(), MeetingCopy::stateFailedMessage(), Action::retry);
        // The log card shows even when the log could not be read.
        content.showsLog = true;
        content.log = failed->logTail;
    } else if (state.is<S::Waiting>()) {
        banner("info", MeetingCopy::stateWaitingTitle(), MeetingCopy::stateWaitingMessage(), Action::none);
    } else if (state.is<S::Disabled>()) {
        banner("info", MeetingCopy::stateNotTranscribedTitle(), MeetingCopy::stateNotTranscribedMessage(),
               Action::openSettings);
    } else if (state.is<S::Cancelled>()) {
        banner("info", MeetingCopy::stateStoppedTitle(), MeetingCopy::stateStoppedMessage(), Action::retry);
    } else if (state.is<S::Loading>()) {
        content.kind = Kind::loading;
        content.title = MeetingCopy::loadingTitle();
        content.message = MeetingCopy::loadingMessage();
    } else if (state.is<S::Undecodable>()) {
        banner("error", MeetingCopy::stateUnreadableTitle(), MeetingCopy::stateUnreadableMessage(), Action::reveal);
    }
    return content;
}

} // namespace vellumo
