#include "meetings/MeetingsPaneRoute.h"

namespace vellumo {

MeetingPaneRoute MeetingPaneRoute::choose(const std::optional<std::string>& selected, const std::vector<Session>& sessions,
                                          const std::optional<std::string>& liveSession, bool isRecording, bool isOn)
{
    if (!selected) return {};
    const Session* found = nullptr;
    for (const auto& session : sessions) {
        if (session.id == *selected) {
            found = &session;
            break;
        }
    }
    const bool liveShowing = isRecording && isOn;
    if (liveSession && *liveSession == *selected && (liveShowing || !found)) return {Kind::live, std::nullopt};
    if (found) return {Kind::transcript, *found};
    return {};
}

MeetingPaneHandover::Source MeetingPaneHandover::pageFocus(const std::string& session,
                                                           const std::optional<std::string>& focusSession,
                                                           const std::optional<std::string>& stopHandoverSession,
                                                           const std::optional<std::string>& handoverSession)
{
    if (focusSession == session) return Source::focus;
    if (stopHandoverSession == session) return Source::stopHandover;
    if (handoverSession == session) return Source::handover;
    return Source::none;
}

bool MeetingPaneHandover::keepsHandover(const std::optional<std::string>& handoverSession,
                                        const std::optional<std::string>& newSelection)
{
    if (!handoverSession) return false;
    return newSelection && *newSelection == *handoverSession;
}

} // namespace vellumo
