import QtQuick
import Vellumo.UI

// A titled progress block for the body of a page: title and percent, detail, bar and a
// cancel button.
Column {
    id: view
    property string title: ""
    property var detail: undefined
    property var fraction: undefined
    property string machineDescription: ""
    // The job's own label: the cancel button names it even under another title.
    property string activityLabel: ""
    property bool hasCancel: false
    signal cancel()
    readonly property bool hasFraction: typeof fraction === "number"

    spacing: 8

    Item {
        width: view.width
        height: Math.max(titleText.implicitHeight, percent.implicitHeight)
        MachineOutput {
            id: titleText
            objectName: "title"
            width: Math.min(implicitWidth, parent.width - (view.hasFraction ? 8 + percent.implicitWidth : 0))
            text: view.title
            description: view.machineDescription
            color: Theme.colors.textPrimary
            font: Theme.font("label")
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        Text {
            id: percent
            objectName: "percent"
            visible: view.hasFraction
            anchors.right: parent.right
            anchors.baseline: titleText.baseline
            text: view.hasFraction ? ContentRules.percentText(view.fraction) : ""
            color: Theme.colors.textPrimary
            font: Theme.font("caption")
            textFormat: Text.PlainText
        }
    }
    Text {
        objectName: "detail"
        visible: view.detail !== undefined && view.detail !== null
        width: view.width
        text: visible ? view.detail : ""
        color: Theme.colors.textSecondary
        font: Theme.font("caption")
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
    }
    ProgressBar {
        objectName: "bar"
        width: view.width
        fraction: view.fraction
        barHeight: 6
    }
    ActionButton {
        objectName: "cancel"
        visible: view.hasCancel
        variant: "secondary"
        size: "small"
        text: ContentRules.cancelAction()
        Accessible.name: ContentRules.cancelLabel(view.activityLabel)
        onClicked: view.cancel()
    }
}
