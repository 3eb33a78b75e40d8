import QtQuick
import QtQuick.Controls.Basic as Basic
import Vellumo.UI

// A tinted message block in the tray panel: the tone's icon, an optional title and message
// and an optional text button. The machine tone marks the block as written by a model on
// this computer.
Rectangle {
    id: notice
    property string tone: "info" // info, warning, error, machine
    property string iconName: ""
    property string title: ""
    property string message: ""
    property string actionLabel: ""
    property bool hasAction: false
    signal action()

    // The tone's default icon and colour roles.
    readonly property var look: Chrome.noticeLook(tone)
    readonly property string shownIcon: iconName.length > 0 ? iconName : look.icon
    readonly property bool machine: tone === "machine"
    readonly property color iconColor: Theme.colors[look.iconColor]
    readonly property color titleColor: Theme.colors[look.titleColor]
    readonly property color messageColor: Theme.colors[look.messageColor]

    implicitWidth: 300
    implicitHeight: Math.max(texts.implicitHeight, 15) + 20
    radius: 8
    color: Theme.colors[look.background]
    // A group with no name of its own: its title, message and button are read as they
    // stand. A notice a model wrote says so as the group's hint.
    Accessible.role: Accessible.Grouping
    Accessible.description: machine ? Chrome.machineWritten() : ""

    Icon {
        objectName: "icon"
        x: 12
        y: 11
        name: notice.shownIcon
        size: 14
        color: notice.iconColor
    }
    Column {
        id: texts
        x: 12 + 14 + 10
        y: 10
        width: notice.width - x - 12
        spacing: 2
        Text {
            objectName: "title"
            visible: notice.title.length > 0
            width: parent.width
            text: notice.title
            Accessible.name: text
            font: Theme.font("label")
            color: notice.titleColor
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "message"
            visible: notice.message.length > 0
            width: parent.width
            text: notice.message
            Accessible.name: text
            font: Theme.font("caption")
            color: notice.messageColor
            wrapMode: Text.Wrap
        }
        Item {
            visible: notice.hasAction && notice.actionLabel.length > 0
            width: actionButton.implicitWidth
            height: actionButton.implicitHeight + 4
            Basic.AbstractButton {
                id: actionButton
                // Keyboard focus, seen.
                FocusRing { objectName: "focusRing"; shown: actionButton.visualFocus }
                function accessiblePressAction() { if (actionButton.enabled) actionButton.clicked() }
                Keys.onReturnPressed: if (actionButton.enabled) actionButton.clicked()
                Keys.onEnterPressed: if (actionButton.enabled) actionButton.clicked()
                objectName: "action"
                y: 4
                padding: 0
                implicitWidth: actionText.implicitWidth
                implicitHeight: actionText.implicitHeight
                Accessible.role: Accessible.Button
                Accessible.name: notice.actionLabel
                onClicked: notice.action()
                contentItem: Text { // qmllint disable deferred-property-id
                    id: actionText
                    text: notice.actionLabel
                    font.family: Theme.font("caption").family
                    font.pixelSize: Theme.font("caption").pixelSize
                    font.weight: Font.Medium
                    color: Theme.colors.textLink
                }
                background: Item {}
            }
        }
    }
}
