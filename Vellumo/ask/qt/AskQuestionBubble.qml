import QtQuick
import Vellumo.UI

// The user's question as a bubble at the trailing side: at most 460 pt wide, always at least
// 40 pt free before it, the text selectable.
Item {
    id: bubble
    property string text: ""

    implicitHeight: shape.height
    readonly property real widest: Math.max(0, Math.min(460, width - 40))

    Rectangle {
        id: shape
        anchors.right: parent.right
        width: Math.min(bubble.widest, measure.implicitWidth + 24)
        height: label.implicitHeight + 24
        radius: 6
        color: Theme.colors.bgSelected
        TextEdit {
            id: label
            objectName: "questionText"
            x: 12
            y: 12
            width: shape.width - 24
            text: bubble.text
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font: Theme.font("caption")
            color: Theme.colors.textPrimary
            Accessible.role: Accessible.StaticText
            Accessible.name: bubble.text
        }
    }
    Text {
        id: measure
        visible: false
        text: bubble.text
        font: Theme.font("caption")
    }
}
