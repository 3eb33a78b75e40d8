import QtQuick
import Vellumo.UI
import Vellumo.Ask

// A turn's trail, told only when Ask widened its search or restarted its answer: the summary
// line opens and closes the list of every stage.
Column {
    id: trail
    property var summary: undefined
    property var lines: []
    property bool isExpanded: false
    readonly property bool shown: summary !== undefined && summary !== null

    visible: shown
    height: shown ? implicitHeight : 0
    spacing: 6

    Item {
        id: button
        objectName: "ask.trail"
        width: trail.width
        height: face.height
        activeFocusOnTab: trail.shown
        Accessible.role: Accessible.Button
        Accessible.name: trail.isExpanded ? Ask.text("trailHide") : Ask.text("trailShow")
        Accessible.description: Ask.text("trailAttribution")
        Accessible.onPressAction: trail.isExpanded = !trail.isExpanded
        Keys.onReturnPressed: trail.isExpanded = !trail.isExpanded
        Keys.onSpacePressed: trail.isExpanded = !trail.isExpanded
        Row {
            id: face
            spacing: 8
            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: "chevronRight"
                size: 12
                color: Theme.colors.textTertiary
                rotation: trail.isExpanded ? 90 : 0
                Behavior on rotation {
                    NumberAnimation {
                        duration: Theme.reduceMotion ? 140 : 100
                        easing.type: Theme.reduceMotion ? Easing.Linear : Easing.Bezier
                        easing.bezierCurve: [0.4, 0, 0.2, 1, 1, 1]
                    }
                }
            }
            Text {
                objectName: "trailSummary"
                text: trail.shown ? trail.summary : ""
                font: Theme.font("caption")
                color: Theme.colors.machineInk
            }
        }
        TapHandler { onTapped: trail.isExpanded = !trail.isExpanded }
    }
    Column {
        objectName: "trailStages"
        x: 20
        width: trail.width - 20
        spacing: 4
        visible: trail.isExpanded
        opacity: trail.isExpanded ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 140 : 100 } }
        Repeater {
            model: trail.isExpanded ? trail.lines : []
            Text {
                required property string modelData
                width: parent.width
                text: modelData
                font: Theme.font("caption")
                color: Theme.colors.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }
}
