import QtQuick
import Vellumo.Navigation
import Vellumo.Tray

// The recorder over the window's content while a recording runs: the large recorder, or the
// recording bar above the live transcript. The reader's place in the live transcript goes with
// the recording's stop, so the finished meeting opens there.
RecorderPane {
    id: pane

    Connections {
        target: pane.liveTranscript
        function onPlaceReported(place) { Navigation.setRecorderPlace(place) }
    }
}
