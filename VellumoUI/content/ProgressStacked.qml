import QtQuick
import Vellumo.UI

// A bar with its percent, above the label and detail on at most two lines.
Column {
    id: view
    property string label: ""
    property var detail: undefined
    property var fraction: undefined
    property string machineDescription: ""
    readonly property bool hasFraction: typeof fraction === "number"
    readonly property bool hasDetail: detail !== undefined && detail !== null

    spacing: 6

    Row {
        width: view.width
        spacing: 8
        ProgressBar {
            objectName: "bar"
            anchors.verticalCenter: parent.verticalCenter
            fraction: view.fraction
            barHeight: 5
            width: Math.max(40, view.width - (view.hasFraction ? 8 + percent.implicitWidth : 0))
        }
        MachineOutput {
            id: percent
            objectName: "percent"
            visible: view.hasFraction
            anchors.verticalCenter: parent.verticalCenter
            text: view.hasFraction ? ContentRules.percentText(view.fraction) : ""
            description: view.machineDescription
            font: Theme.font("mono")
            textFormat: Text.PlainText
        }
    }
    MachineOutput {
        objectName: "label"
        width: view.width
        text: view.label + (view.hasDetail ? " \u00B7 " + view.detail : "")
        description: view.machineDescription
        font: Theme.font("footnote")
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        textFormat: Text.PlainText
    }
}
