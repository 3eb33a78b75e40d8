import QtQuick
import Vellumo.UI

// The note under a running job that is slower than usual: nothing on pace, a line when
// slow, and a tinted box with advice when very slow. The gauge stays centred on the title.
Item {
    id: note
    property string pace: "onPace" // onPace, slow, verySlow
    readonly property var lines: ContentRules.paceLines(pace)
    readonly property bool isVerySlow: pace === "verySlow"
    readonly property real inset: isVerySlow ? 8 : 0

    visible: lines.length > 0
    implicitWidth: 280
    implicitHeight: visible ? texts.implicitHeight + 2 * inset : 0
    Accessible.role: Accessible.StaticText
    Accessible.name: lines.join(" ")

    Rectangle {
        objectName: "box"
        anchors.fill: parent
        radius: 8
        color: note.isVerySlow ? Theme.colors.highlightTint : "transparent"
    }
    Icon {
        objectName: "gauge"
        x: note.inset
        y: note.inset + (title.height - height) / 2
        name: "gauge"
        size: 13
        color: Theme.colors.warningInk
    }
    Column {
        id: texts
        x: note.inset + 13 + 6
        y: note.inset
        width: note.width - x - note.inset
        spacing: 2
        Text {
            id: title
            objectName: "title"
            width: parent.width
            text: note.lines.length > 0 ? note.lines[0] : ""
            font.family: Theme.font("footnote").family
            font.pixelSize: Theme.font("footnote").pixelSize
            font.weight: Font.Medium
            color: Theme.colors.textPrimary
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            Accessible.ignored: true
        }
        Text {
            objectName: "advice"
            visible: note.lines.length > 1
            width: parent.width
            text: note.lines.length > 1 ? note.lines[1] : ""
            font: Theme.font("footnote")
            color: Theme.colors.textSecondary
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            Accessible.ignored: true
        }
    }
}
