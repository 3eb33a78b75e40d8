import QtQuick
import Vellumo.UI

// No draft of this kind yet: the heading and the button read the same words.
Item {
    id: view
    property var labels: ({})
    property string title: ""
    property string identifier: ""
    signal write()

    EmptyState {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: Math.max(0, (parent.height - implicitHeight) / 2)
        variant: "nothingYet"
        title: view.title
        message: view.labels.notMadeMessage
        isCompact: true
        ActionButton {
            objectName: view.identifier
            text: view.title
            variant: "secondary"
            size: "medium"
            onClicked: view.write()
        }
    }
}
