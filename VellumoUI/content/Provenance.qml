import QtQuick
import Vellumo.UI

// The line that says what produced a piece of content: an icon and the caller's text in
// the machine ink, wrapping freely, optionally framed as a tinted box. The text is also
// the line's accessibility hint.
Item {
    id: line
    property string text: ""
    property string iconName: "cpu"
    property bool isBoxed: false
    readonly property real padH: isBoxed ? 10 : 0
    readonly property real padV: isBoxed ? 8 : 0

    implicitWidth: 13 + 6 + label.implicitWidth + 2 * padH
    implicitHeight: Math.max(label.implicitHeight, 12) + 2 * padV
    Accessible.role: Accessible.StaticText
    Accessible.name: text
    Accessible.description: text

    Rectangle {
        objectName: "box"
        visible: line.isBoxed
        anchors.fill: parent
        radius: 6
        color: Theme.colors.machineTint
        border.width: 1
        border.color: Theme.colors.machineBorder
    }
    Icon {
        objectName: "icon"
        x: line.padH
        // Sits on the first line of the text.
        y: line.padV + label.baselineOffset - height + 1
        name: line.iconName
        size: 12
        color: Theme.colors.machineInk
    }
    MachineOutput {
        id: label
        objectName: "text"
        x: line.padH + 12 + 6
        y: line.padV
        width: Math.min(implicitWidth, line.width - x - line.padH)
        text: line.text
        description: line.text
        font: Theme.font("caption")
        wrapMode: Text.Wrap
        textFormat: Text.PlainText
        Accessible.ignored: true
    }
}
