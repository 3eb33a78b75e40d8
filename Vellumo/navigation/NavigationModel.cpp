#include "navigation/NavigationModel.h"

#include "analytics/Analytics.h"

namespace vellumo {

namespace {

AnalyticsEvent::Pane paneOf(NavigationArea area)
{
    switch (area) {
    case NavigationArea::meetings: return AnalyticsEvent::Pane::meetings;
    case NavigationArea::people: return AnalyticsEvent::Pane::people;
    case NavigationArea::groups: return AnalyticsEvent::Pane::groups;
    case NavigationArea::settings: return AnalyticsEvent::Pane::settings;
    }
    return AnalyticsEvent::Pane::meetings;
}

} // namespace

void NavigationModel::setMeeting(std::optional<std::string> id) { meeting_.set(std::move(id)); }
void NavigationModel::setListAnchor(std::optional<std::string> id) { listAnchor_.set(std::move(id)); }
void NavigationModel::setLiveMeeting(std::optional<std::string> id) { liveMeeting_.set(std::move(id)); }
void NavigationModel::setStopHandover(std::optional<TranscriptFocus> focus) { stopHandover_.set(std::move(focus)); }
void NavigationModel::setRecorderPlace(std::optional<TranscriptFocus> place) { recorderPlace_ = std::move(place); }

void NavigationModel::openMeeting(const std::string& id)
{
    area_.set(NavigationArea::meetings);
    meeting_.set(id);
    // A handover for the meeting being opened stays.
    if (stopHandover_() && stopHandover_()->session != id) clearStopHandover();
}

void NavigationModel::openAt(TranscriptFocus focus)
{
    const std::string id = focus.session;
    transcriptFocus_.set(std::move(focus));
    showsRecorder_.set(false);
    openMeeting(id);
}

void NavigationModel::clearTranscriptFocus()
{
    if (transcriptFocus_()) transcriptFocus_.set(std::optional<TranscriptFocus>{});
}

void NavigationModel::go(NavigationArea area)
{
    const bool recorderWasShown = showsRecorder_();
    showsRecorder_.set(false);
    if (area != area_()) {
        Analytics::capture(clock_.now(), [&] { return AnalyticsEvent::PaneViewed{paneOf(area)}; });
        // The open meeting is kept for the return to the meetings destination.
        area_.set(area);
        return;
    }
    // The same destination again returns from a meeting page to the list; with the recorder
    // shown the tap only uncovers the destination.
    if (!recorderWasShown && area == NavigationArea::meetings) {
        meeting_.set(std::nullopt);
        clearStopHandover();
    }
}

void NavigationModel::showRecorder(std::optional<std::string> liveMeeting)
{
    showsRecorder_.set(true);
    liveMeeting_.set(std::move(liveMeeting));
    recorderPlace_.reset();
    clearStopHandover();
}

void NavigationModel::closeRecorder(const std::optional<std::string>& meeting)
{
    const bool wasShown = showsRecorder_();
    const auto shownMeeting = liveMeeting_();
    const auto place = recorderPlace_;
    showsRecorder_.set(false);
    liveMeeting_.set(std::nullopt);
    recorderPlace_.reset();
    clearStopHandover();
    if (!wasShown || !meeting || !shownMeeting || *shownMeeting != *meeting) return;
    openMeeting(*meeting);
    if (place && place->session == *meeting) stopHandover_.set(place);
}

void NavigationModel::clearStopHandover()
{
    if (stopHandover_()) stopHandover_.set(std::nullopt);
}

void NavigationModel::meetingRemoved(const std::string& id)
{
    meeting_.set(std::nullopt);
    clearStopHandover();
    if (listAnchor_() == id) listAnchor_.set(std::nullopt);
}

} // namespace vellumo
