#pragma once

#include "sessions/Session.h"

#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// What the Meetings destination shows: the list, the live transcript of the recording, or
// the page of one meeting.
struct MeetingPaneRoute {
    enum class Kind { list, live, transcript };
    Kind kind = Kind::list;
    std::optional<Session> session; // transcript only

    bool operator==(const MeetingPaneRoute&) const = default;

    // The recording's own meeting shows its live transcript while that is on, and also
    // while its folder is not listed yet; a selection found nowhere gives the list.
    static MeetingPaneRoute choose(const std::optional<std::string>& selected, const std::vector<Session>& sessions,
                                   const std::optional<std::string>& liveSession, bool isRecording, bool isOn);
};

// The reading place the pane hands from the live transcript to the meeting's page, and which
// place the page opens at. Places are named here by their meeting only; the pane keeps the
// place itself.
struct MeetingPaneHandover {
    enum class Source { none, focus, stopHandover, handover };

    // In order of preference: the window's request for this meeting, the navigation's stop
    // handover, then the pane's own remembered place, each only when it names this meeting.
    static Source pageFocus(const std::string& session, const std::optional<std::string>& focusSession,
                            const std::optional<std::string>& stopHandoverSession,
                            const std::optional<std::string>& handoverSession);
    // The live transcript's places are remembered only while no stop handover waits.
    static bool takesLivePlace(bool stopHandoverPresent) { return !stopHandoverPresent; }
    // A remembered place survives a change of selection only to its own meeting.
    static bool keepsHandover(const std::optional<std::string>& handoverSession,
                              const std::optional<std::string>& newSelection);
};

} // namespace vellumo
