import QtQuick
import Vellumo.UI

// The last attempt at a draft failed: says so and offers to try again.
Item {
    id: view
    property var labels: ({})
    // Why it failed; the labels' general words when empty.
    property string message: ""
    property string identifier: ""
    signal retry()

    EmptyState {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: Math.max(0, (parent.height - implicitHeight) / 2)
        variant: "unavailable"
        title: view.labels.failedTitle
        message: view.message !== "" ? view.message : view.labels.failedMessage
        isCompact: true
        ActionButton {
            objectName: view.identifier
            text: view.labels.tryAgain
            variant: "secondary"
            size: "medium"
            onClicked: view.retry()
        }
    }
}
