import QtQuick
import Vellumo.UI

// The progress of one job as a card of its own: label and percent, bar, detail, an
// optional note and a cancel button.
Item {
    id: view
    property string label: ""
    property var detail: undefined
    property var fraction: undefined
    property string machineDescription: ""
    property var note: undefined
    property bool hasCancel: false
    signal cancel()
    readonly property bool hasFraction: typeof fraction === "number"

    implicitWidth: 320
    implicitHeight: column.implicitHeight + 40

    Rectangle {
        objectName: "shadow"
        width: card.width
        height: card.height
        radius: card.radius
        color: Theme.elevation.card.color
        x: Theme.elevation.card.x
        y: Theme.elevation.card.y
        opacity: 0.5
        visible: Theme.elevation.card.radius > 0
    }
    Rectangle {
        id: card
        objectName: "card"
        anchors.fill: parent
        radius: 14
        color: Theme.colors.bgSurface
    }
    Column {
        id: column
        x: 20
        y: 20
        width: view.width - 40
        spacing: 12
        Item {
            width: column.width
            height: Math.max(labelText.implicitHeight, percent.implicitHeight)
            Text {
                id: labelText
                objectName: "label"
                anchors.baseline: percent.visible ? percent.baseline : undefined
                width: Math.min(implicitWidth, parent.width - (view.hasFraction ? 12 + percent.implicitWidth : 0))
                text: view.label
                color: Theme.colors.textPrimary
                font: Theme.font("headline")
                elide: Text.ElideRight
                textFormat: Text.PlainText
            }
            MachineOutput {
                id: percent
                objectName: "percent"
                visible: view.hasFraction
                anchors.right: parent.right
                text: view.hasFraction ? ContentRules.percentText(view.fraction) : ""
                description: view.machineDescription
                font: Theme.font("title2")
                textFormat: Text.PlainText
            }
        }
        ProgressBar {
            objectName: "bar"
            width: column.width
            fraction: view.fraction
            barHeight: 6
        }
        Text {
            objectName: "detail"
            visible: view.detail !== undefined && view.detail !== null
            width: column.width
            text: visible ? view.detail : ""
            color: Theme.colors.textSecondary
            font: Theme.font("caption")
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        Text {
            objectName: "note"
            visible: view.note !== undefined && view.note !== null
            width: column.width
            text: visible ? view.note : ""
            color: Theme.colors.textTertiary
            font: Theme.font("caption")
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }
        ActionButton {
            objectName: "cancel"
            visible: view.hasCancel
            variant: "secondary"
            size: "small"
            text: ContentRules.cancelAction()
            onClicked: view.cancel()
        }
    }
}
