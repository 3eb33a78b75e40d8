import QtQuick
import Vellumo.UI

// A block of content the system produced: drawn on a tinted, outlined panel spanning the
// offered width, with `description` saying to assistive technology where it came from.
// The content keeps its own colours.
Item {
    id: block
    property string description: ""
    default property alias content: holder.data

    implicitWidth: 320
    implicitHeight: holder.childrenRect.height + 20
    Accessible.role: Accessible.Grouping
    Accessible.description: description

    Rectangle {
        objectName: "panel"
        anchors.fill: parent
        radius: 8
        color: Theme.colors.machineTint
        border.width: 1
        border.color: Theme.colors.machineBorder
    }
    Item {
        id: holder
        x: 12
        y: 10
        width: block.width - 24
        height: childrenRect.height
    }
}
