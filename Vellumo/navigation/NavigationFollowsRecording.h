#pragma once

#include <optional>
#include <string>

namespace vellumo {

class NavigationModel;

// Keeps the window's navigation in step with the recording: the recorder covers the content
// when a recording starts (or when the window appears during one) and closes when it ends,
// handing the finished meeting over when the live transcript was on; a live transcript
// switched on mid-recording names the live meeting. Main thread only.
class NavigationFollowsRecording {
public:
    explicit NavigationFollowsRecording(NavigationModel& navigation) : navigation_(navigation) {}

    // The recording's state now: whether it runs, the live transcript's session and whether
    // that transcript is on. The first call only learns the state.
    void update(bool isRecording, const std::optional<std::string>& liveSession, bool liveIsOn);
    // The window's content appeared.
    void windowAppeared();

private:
    std::optional<std::string> liveMeeting() const;

    NavigationModel& navigation_;
    bool known_ = false;
    bool isRecording_ = false;
    std::optional<std::string> liveSession_;
    bool liveIsOn_ = false;
};

} // namespace vellumo
