import QtQuick
import Vellumo.UI

// An in-page message strip: a tinted icon tile, the title, an optional message, an
// optional action (the `action` items) and an optional dismiss button, in one of four
// tones. The machine tone marks the strip as reported by a model on this computer.
Item {
    id: banner
    property string tone: "info" // info, warning, error, machine
    property string iconName: ""  // empty: the tone's own icon
    property string title: ""
    property var message: undefined
    property bool hasDismiss: false
    default property alias action: actionSlot.data
    signal dismissed()

    readonly property var look: ContentRules.bannerLook(tone)
    readonly property bool isMachine: tone === "machine"
    readonly property bool hasMessage: message !== undefined && message !== null

    implicitWidth: 480
    implicitHeight: row.implicitHeight + 24
    Accessible.role: Accessible.Grouping
    Accessible.description: isMachine ? ContentRules.machineReported() : ""

    Rectangle {
        objectName: "shadow"
        x: Theme.elevation.tile.x
        y: Theme.elevation.tile.y
        width: panel.width
        height: panel.height
        radius: 10
        color: Theme.elevation.tile.color
        opacity: 0.5
        visible: Theme.elevation.tile.radius > 0
    }
    Rectangle {
        id: panel
        objectName: "panel"
        anchors.fill: parent
        radius: 10
        color: Theme.colors.bgRaised
        border.width: 1
        border.color: Theme.colors[banner.look.outline]
    }
    Row {
        id: row
        x: 12
        y: 12
        width: banner.width - 24
        spacing: 12
        LayoutMirroring.enabled: banner.LayoutMirroring.enabled
        LayoutMirroring.childrenInherit: true

        Rectangle {
            objectName: "tile"
            width: 26
            height: 26
            radius: 6
            color: Theme.colors[banner.look.tileFill]
            Icon {
                objectName: "icon"
                anchors.centerIn: parent
                name: banner.iconName.length > 0 ? banner.iconName : banner.look.icon
                size: 14
                color: Theme.colors[banner.look.iconColor]
            }
        }
        Column {
            id: texts
            spacing: 4
            width: row.width - 26 - 12 - 12 - 12 - (actionSlot.width > 0 ? actionSlot.width + 12 : 0) - (banner.hasDismiss ? 12 + dismiss.width : 0)
            Text {
                objectName: "title"
                width: parent.width
                text: banner.title
                font: Theme.font("label")
                color: Theme.colors.textPrimary
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                objectName: "message"
                visible: banner.hasMessage
                width: parent.width
                text: banner.hasMessage ? banner.message : ""
                font: Theme.font("caption")
                color: Theme.colors.textSecondary
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Item { width: 12; height: 1 }
        Row {
            id: actionSlot
            objectName: "action"
            spacing: 8
        }
        IconButton {
            id: dismiss
            objectName: "dismiss"
            visible: banner.hasDismiss
            iconName: "x"
            label: Copy.dismiss()
            variant: "plain"
            size: "small"
            onClicked: banner.dismissed()
        }
    }
}
