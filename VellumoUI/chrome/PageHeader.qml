import QtQuick
import Vellumo.UI

// The title row at the top of a page: an optional back button, the title with an optional
// subtitle under it, and the page's own actions at the trailing end.
Item {
    id: header
    property string title: ""
    property string subtitle: ""
    property string titleMachineDescription: "" // set when a model wrote the title
    property bool hasBack: false
    property real bottomPadding: 8
    default property alias trailing: trailingSlot.data
    signal back()

    implicitWidth: 400
    implicitHeight: Math.max(titleBlock.implicitHeight, trailingSlot.childrenRect.height) + bottomPadding

    Row {
        id: row
        anchors { left: parent.left; right: parent.right; top: parent.top }
        layoutDirection: header.LayoutMirroring.enabled ? Qt.RightToLeft : Qt.LeftToRight
        spacing: 12
        IconButton {
            id: backButton
            objectName: "back"
            visible: header.hasBack
            iconName: "chevronLeft"
            label: Chrome.backLabel()
            onClicked: header.back()
            // The button's bottom edge sits 8 points below the title's first baseline.
            y: Math.max(0, titleText.y + titleText.baselineOffset + 8 - height)
        }
        Column {
            id: titleBlock
            objectName: "titleBlock"
            spacing: 4
            width: row.width - (header.hasBack ? backButton.width + row.spacing : 0) - Math.max(16, trailingSlot.childrenRect.width + 16)
            Text {
                id: titleText
                objectName: "title"
                width: parent.width
                text: header.title
                font: Theme.font("title")
                color: Theme.colors.textPrimary
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
                Accessible.description: header.titleMachineDescription
            }
            Text {
                objectName: "subtitle"
                visible: header.subtitle.length > 0
                width: parent.width
                text: header.subtitle
                font: Theme.font("caption")
                color: Theme.colors.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }
    Item {
        id: trailingSlot
        anchors { right: parent.right; top: parent.top }
        width: childrenRect.width
        height: childrenRect.height
    }
}
