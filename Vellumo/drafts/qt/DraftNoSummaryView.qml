import QtQuick
import Vellumo.UI

// The meeting has no summary to write a draft from; offers to write one when it can.
Item {
    id: view
    property var labels: ({})
    property bool canSummarise: false
    property string identifier: ""
    signal summarise()

    EmptyState {
        anchors.fill: parent
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        anchors.topMargin: Math.max(0, (parent.height - implicitHeight) / 2)
        variant: "nothingYet"
        title: view.labels.noSummaryTitle
        message: view.labels.noSummaryMessage
        isCompact: true
        ActionButton {
            objectName: view.identifier
            visible: view.canSummarise
            text: view.labels.summarise
            variant: "secondary"
            size: "medium"
            onClicked: view.summarise()
        }
    }
}
