import QtQuick
import Vellumo.UI

// A small status mark: a coloured dot, an alert glyph or a spinner, alone ("dot"), as a
// framed badge with its text ("badge"), or before its text ("inline"). The text is the
// label when one is given, else the status's own.
Item {
    id: indicator
    property string status: "done"  // done, pending, failed, cancelled, recording, working
    property string display: "dot"  // dot, badge, inline
    property var label: undefined
    property bool isPulsing: false

    readonly property var mark: ContentRules.statusMark(status, display)
    readonly property string text: ContentRules.statusText(status, label)
    readonly property bool isBadge: display === "badge"
    readonly property real padH: isBadge ? 8 : 0
    readonly property real padV: isBadge ? 2 : 0

    implicitWidth: row.implicitWidth + 2 * padH
    implicitHeight: row.implicitHeight + 2 * padV
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.description: status === "working" ? ContentRules.jobReported() : ""

    Rectangle {
        visible: indicator.isBadge
        anchors.fill: parent
        radius: 6
        color: Theme.colors.bgSurface
        border.width: 1
        border.color: Theme.colors.borderHairline
    }
    Row {
        id: row
        x: indicator.padH
        y: indicator.padV
        spacing: 6
        Item {
            objectName: "mark"
            anchors.verticalCenter: parent.verticalCenter
            width: indicator.mark.kind === "spinner" ? 12 : (indicator.mark.kind === "glyph" ? glyph.width : indicator.mark.size)
            height: width
            Rectangle {
                objectName: "circle"
                visible: indicator.mark.kind === "circle"
                anchors.centerIn: parent
                width: indicator.mark.size
                height: width
                radius: width / 2
                color: Theme.colors[indicator.mark.colorRole]
                property real level
                opacity: indicator.mark.pulses && indicator.isPulsing && !Theme.reduceMotion ? level : 1
                SequentialAnimation on level {
                    running: indicator.mark.pulses && !Theme.reduceMotion && indicator.visible && indicator.Window.visibility !== Window.Hidden && indicator.Window.visibility !== Window.Minimized
                    loops: Animation.Infinite
                    NumberAnimation { from: 1; to: 0.35; duration: 2200; easing.type: Easing.Bezier; easing.bezierCurve: [0.4, 0, 0.2, 1, 1, 1] }
                    NumberAnimation { from: 0.35; to: 1; duration: 2200; easing.type: Easing.Bezier; easing.bezierCurve: [0.4, 0, 0.2, 1, 1, 1] }
                    onStarted: indicator.isPulsing = true
                }
            }
            Icon {
                id: glyph
                objectName: "glyph"
                visible: indicator.mark.kind === "glyph"
                anchors.centerIn: parent
                name: "triangleAlert"
                size: indicator.mark.kind === "glyph" ? indicator.mark.size : 10
                color: Theme.colors.statusFailed
            }
            Spinner {
                objectName: "spinner"
                visible: indicator.mark.kind === "spinner"
                anchors.centerIn: parent
                diameter: 12
                color: Theme.colors.machineInk
            }
        }
        Text {
            objectName: "text"
            visible: indicator.display !== "dot"
            anchors.verticalCenter: parent.verticalCenter
            text: indicator.text
            font: Theme.font(indicator.isBadge ? "eyebrow" : "caption")
            color: Theme.colors[ContentRules.statusTextColor(indicator.status)]
            textFormat: Text.PlainText
            Accessible.ignored: true
        }
    }
}
