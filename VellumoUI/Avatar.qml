import QtQuick
import Vellumo.UI

// The round mark of a party: its initials in the brand face, or a glyph, inside a ring
// whose colour marks its role.
Item {
    id: avatar

    property string name: ""
    property bool hasName: name.length > 0
    property string iconName: ""
    property real size: 28
    property string ring: "none" // amber, coral, counter, none

    readonly property string initials: hasName ? Theme.initials(name) : ""

    width: size
    height: size
    Accessible.role: Accessible.Graphic
    Accessible.name: name
    Accessible.ignored: initials.length === 0

    Rectangle {
        objectName: "circle"
        anchors.fill: parent
        radius: width / 2
        color: Theme.colors.bgTint
    }
    Text {
        objectName: "initials"
        anchors.centerIn: parent
        visible: avatar.initials.length > 0
        text: avatar.initials
        textFormat: Text.PlainText
        font.family: Theme.font("titleSmall").family
        font.weight: Theme.font("titleSmall").weight
        font.pixelSize: Math.max(1, avatar.size * 0.34)
        color: Theme.colors.textPrimary
        Accessible.ignored: true
    }
    Icon {
        objectName: "glyph"
        anchors.centerIn: parent
        visible: avatar.initials.length === 0 && avatar.iconName.length > 0
        name: avatar.iconName
        size: avatar.size * 0.42
        color: Theme.colors.textSecondary
    }
    Rectangle {
        objectName: "ring"
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: Theme.ringWidth(avatar.ring)
        border.color: Theme.ringColor(avatar.ring)
    }
}
