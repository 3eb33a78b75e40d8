#include "navigation/NavigationFollowsRecording.h"

#include "navigation/NavigationModel.h"

#include <utility>

namespace vellumo {

std::optional<std::string> NavigationFollowsRecording::liveMeeting() const
{
    if (isRecording_ && liveIsOn_) return liveSession_;
    return std::nullopt;
}

void NavigationFollowsRecording::update(bool isRecording, const std::optional<std::string>& liveSession, bool liveIsOn)
{
    const bool wasKnown = std::exchange(known_, true);
    const bool wasRecording = std::exchange(isRecording_, isRecording);
    const auto previousLive = wasKnown ? liveMeeting() : std::nullopt;
    const auto previousSession = std::exchange(liveSession_, liveSession);
    liveIsOn_ = liveIsOn;
    if (!wasKnown) return;

    if (isRecording && !wasRecording) {
        navigation_.showRecorder(liveMeeting());
        return;
    }
    if (!isRecording && wasRecording) {
        // The live session's own identifier, whether or not its transcript was shown; a
        // session the model already let go is still the one that just ended.
        navigation_.closeRecorder(liveSession ? liveSession : previousSession);
        return;
    }
    const auto live = liveMeeting();
    if (isRecording && live && live != previousLive) navigation_.setLiveMeeting(live);
}

void NavigationFollowsRecording::windowAppeared()
{
    if (isRecording_) navigation_.showRecorder(liveMeeting());
}

} // namespace vellumo
