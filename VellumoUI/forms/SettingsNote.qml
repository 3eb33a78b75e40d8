import QtQuick
import Vellumo.UI

// A short explanatory note among settings rows, closed by its own rule.
Item {
    id: note

    property string text: ""
    property bool isLast: false // the screens mark the last item of a group; the drawing is the same

    implicitWidth: 480
    implicitHeight: body.implicitHeight + 24 + 1
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: body
        y: 12
        width: Math.min(note.width, 460)
        text: note.text
        font: Theme.font("caption")
        color: Theme.colors.textSecondary
        wrapMode: Text.Wrap
        Accessible.ignored: true
    }
    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.colors.borderHairline
    }
}
