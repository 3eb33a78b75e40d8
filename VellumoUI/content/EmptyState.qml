import QtQuick
import Vellumo.UI

// What stands where a list or pane has nothing to show: the drawn mark (or an icon), a
// title, an optional message and an optional action (the `action` items), centred, at
// most 400 wide.
Item {
    id: state
    property string variant: "nothingYet"
    property string iconName: ""
    property string title: ""
    property var message: undefined
    property bool isCompact: false
    default property alias action: actionSlot.data

    readonly property real edge: isCompact ? 16 : 24
    readonly property bool hasMessage: message !== undefined && message !== null

    implicitWidth: 400 + 2 * edge
    implicitHeight: column.implicitHeight + 2 * edge
    Accessible.role: Accessible.Grouping

    Column {
        id: column
        anchors.horizontalCenter: parent.horizontalCenter
        y: state.edge
        width: Math.min(400, state.width - 2 * state.edge)
        spacing: 20
        Column {
            width: parent.width
            spacing: 16
            EmptyStateMark {
                objectName: "mark"
                visible: state.iconName.length === 0
                anchors.horizontalCenter: parent.horizontalCenter
                variant: state.variant
                isCompact: state.isCompact
            }
            Icon {
                objectName: "icon"
                visible: state.iconName.length > 0
                anchors.horizontalCenter: parent.horizontalCenter
                name: state.iconName.length > 0 ? state.iconName : "info"
                size: state.isCompact ? 22 : 28
                color: Theme.colors[ContentRules.emptyIconColor(state.variant)]
            }
            Column {
                width: parent.width
                spacing: 12
                Text {
                    objectName: "title"
                    width: parent.width
                    text: state.title
                    font: Theme.font("title2")
                    color: Theme.colors.textPrimary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
                Text {
                    objectName: "message"
                    visible: state.hasMessage
                    width: parent.width
                    text: state.hasMessage ? state.message : ""
                    font: Theme.font("body")
                    color: Theme.colors.textSecondary
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }
        }
        Row {
            id: actionSlot
            objectName: "action"
            anchors.horizontalCenter: parent.horizontalCenter
        }
    }
}
