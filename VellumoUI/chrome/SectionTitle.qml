import QtQuick
import Vellumo.UI

// The heading over a group of rows, in one of three looks (title, caps, ruled), with an
// optional accessory at the line's far end. A sticky title carries its own insets and an
// opaque band, for lists that pin their section headers.
Item {
    id: section
    property string title: ""
    property string look: "ruled"          // title, caps, ruled
    property bool isSticky: false
    property var horizontalInset: undefined // sticky titles only; 12 when not given
    property real titleInset: 0
    default property alias accessory: accessorySlot.data

    readonly property real sideInset: isSticky ? (horizontalInset === undefined || horizontalInset === null ? 12 : horizontalInset) : 0
    readonly property real topInset: isSticky ? 24 : 0
    readonly property real bottomInset: isSticky && look !== "ruled" ? 4 : 0
    readonly property string textStyle: look === "title" ? "headline" : (look === "caps" ? "eyebrow" : "titleSmall")

    implicitWidth: 200
    implicitHeight: topInset + stack.height + bottomInset

    ChromeBandSurface {
        anchors.fill: parent
        visible: section.isSticky
    }
    Column {
        id: stack
        x: section.sideInset
        y: section.topInset
        width: section.width - 2 * section.sideInset
        spacing: 6
        Item {
            width: parent.width
            height: Math.max(titleText.implicitHeight, accessorySlot.childrenRect.height)
            Text {
                id: titleText
                objectName: "title"
                x: section.titleInset
                width: parent.width - 2 * section.titleInset - accessorySlot.childrenRect.width - 8
                text: section.title
                font: Theme.font(section.textStyle)
                color: section.look === "caps" ? Theme.colors.textTertiary : Theme.colors.textPrimary
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Item {
                id: accessorySlot
                anchors { right: parent.right; rightMargin: section.titleInset; verticalCenter: titleText.verticalCenter }
                width: childrenRect.width
                height: childrenRect.height
            }
        }
        Rectangle {
            objectName: "rule"
            visible: section.look === "ruled"
            width: parent.width
            height: 1
            color: Theme.colors.borderRule
        }
    }
}
