#pragma once

#include "navigation/TranscriptFocus.h"

#include "foundation/Clock.h"
#include "foundation/Observed.h"
#include "notifications/NavigationArea.h"

#include <optional>
#include <string>

namespace vellumo {

// What the main window shows: the destination, the open meeting, where the list scrolls
// back to, the recorder pane, and where a finished recording's transcript opens. Main
// thread only; not kept across launches. Meeting identifiers are session folder names.
class NavigationModel {
public:
    explicit NavigationModel(const Clock& clock = Clock::system()) : clock_(clock) {}

    const Observed<NavigationArea>& area() const { return area_; }
    const Observed<std::optional<std::string>>& meeting() const { return meeting_; }
    const Observed<std::optional<std::string>>& listAnchor() const { return listAnchor_; }
    const Observed<bool>& showsRecorder() const { return showsRecorder_; }
    const Observed<std::optional<std::string>>& liveMeeting() const { return liveMeeting_; }
    const Observed<std::optional<TranscriptFocus>>& stopHandover() const { return stopHandover_; }
    // Where the next meeting page opens (an Ask citation); cleared once the page applied it.
    const Observed<std::optional<TranscriptFocus>>& transcriptFocus() const { return transcriptFocus_; }
    // The reader's latest place in the recorder; never observed.
    const std::optional<TranscriptFocus>& recorderPlace() const { return recorderPlace_; }

    void setMeeting(std::optional<std::string> id);
    void setListAnchor(std::optional<std::string> id);
    void setShowsRecorder(bool shows) { showsRecorder_.set(shows); }
    void setLiveMeeting(std::optional<std::string> id);
    void setStopHandover(std::optional<TranscriptFocus> focus);
    void setRecorderPlace(std::optional<TranscriptFocus> place);

    void openMeeting(const std::string& id);
    // Opens the focus's meeting with the focus pending for its page.
    void openAt(TranscriptFocus focus);
    void clearTranscriptFocus();
    void go(NavigationArea area);
    void showRecorder(std::optional<std::string> liveMeeting);
    void closeRecorder(const std::optional<std::string>& meeting);
    void clearStopHandover();
    bool showsMeetingDetail() const { return area_() == NavigationArea::meetings && meeting_().has_value(); }
    // The shell after a meeting was deleted: the window lets go of it.
    void meetingRemoved(const std::string& id);

private:
    const Clock& clock_;
    Observed<NavigationArea> area_{NavigationArea::meetings};
    Observed<std::optional<std::string>> meeting_;
    Observed<std::optional<std::string>> listAnchor_;
    Observed<bool> showsRecorder_{false};
    Observed<std::optional<std::string>> liveMeeting_;
    std::optional<TranscriptFocus> recorderPlace_;
    Observed<std::optional<TranscriptFocus>> stopHandover_;
    Observed<std::optional<TranscriptFocus>> transcriptFocus_;
};

} // namespace vellumo
