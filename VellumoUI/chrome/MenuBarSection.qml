import QtQuick
import Vellumo.UI

// A group of rows in the tray panel: an optional rule above it, an optional small title
// with an accessory at its far end, then the rows.
Column {
    id: section
    property var title: undefined // a text, or undefined for an untitled section
    property bool isDivided: false
    property alias accessory: accessorySlot.data
    default property alias rows: rowStack.data
    readonly property bool hasTitle: title !== undefined && title !== null

    width: parent ? parent.width : implicitWidth
    spacing: 2
    topPadding: isDivided ? 4 : 0

    Item {
        visible: section.isDivided
        width: section.width
        height: 9
        Hairline { width: parent.width; lineColor: Theme.colors.borderChrome }
    }
    Item {
        visible: section.hasTitle
        width: section.width
        height: Math.max(titleText.implicitHeight, accessorySlot.childrenRect.height) + 8
        Text {
            id: titleText
            objectName: "sectionTitle"
            x: 12
            y: 4
            text: section.hasTitle ? section.title : ""
            font: Theme.font("eyebrow")
            color: Theme.colors.textTertiary
        }
        Item {
            id: accessorySlot
            anchors { right: parent.right; rightMargin: 12; verticalCenter: titleText.verticalCenter }
            width: childrenRect.width
            height: childrenRect.height
        }
    }
    Column {
        id: rowStack
        width: section.width
        spacing: 2
    }
}
