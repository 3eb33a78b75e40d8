import QtQuick
import Vellumo.UI
import Vellumo.Meetings

// The meetings list page: the header over the scrolling content. The page's background work
// (disk use, participants, the spoken-line search) runs while it is on screen.
Rectangle {
    id: page
    objectName: "meetings.listView"
    color: Theme.colors.bgSurface
    property string anchorMeeting: ""
    readonly property alias content: content
    readonly property alias header: header
    signal opened(string meetingId)
    signal retried(string url)

    Component.onCompleted: {
        MeetingsList.active = true
        if (anchorMeeting !== "") content.restore(anchorMeeting)
    }
    Component.onDestruction: MeetingsList.active = false

    MeetingsListHeader {
        id: header
        z: 1
        width: parent.width
        height: implicitHeight
    }
    MeetingsListContent {
        id: content
        anchors { top: header.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        onOpened: meetingId => page.opened(meetingId)
        onRetried: url => page.retried(url)
    }
}
