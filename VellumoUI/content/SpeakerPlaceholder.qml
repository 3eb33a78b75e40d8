import QtQuick
import QtQuick.Controls.Basic as Basic
import Vellumo.UI

// Stands where a live speaker's name will appear: a ring with a coloured dot and a
// shimmering bar. The label is never shown; it only picks the dot's colour, so the same
// label always gets the same colour.
Row {
    id: placeholder
    property string label: ""
    property bool isCompact: false

    readonly property real ringDiameter: isCompact ? 14 : 18
    readonly property real dotDiameter: isCompact ? 5 : 6
    readonly property real barWidth: isCompact ? 44 : 60
    readonly property real barHeight: isCompact ? 7 : 9
    readonly property string dotRole: ContentRules.speakerColorRole(label)

    spacing: 6
    Accessible.role: Accessible.StaticText
    Accessible.name: ContentRules.speakerPending()
    Basic.ToolTip.visible: hover.hovered
    Basic.ToolTip.text: ContentRules.speakerPending()
    Basic.ToolTip.delay: 500
    HoverHandler { id: hover }

    Item {
        width: placeholder.ringDiameter
        height: placeholder.ringDiameter
        anchors.verticalCenter: parent.verticalCenter
        Accessible.ignored: true
        Rectangle {
            anchors.fill: parent
            radius: width / 2
            color: Theme.colors.bgSunken
            border.width: 1
            border.color: Theme.colors.borderHairline
        }
        Rectangle {
            objectName: "dot"
            anchors.centerIn: parent
            width: placeholder.dotDiameter
            height: width
            radius: width / 2
            color: Theme.colors[placeholder.dotRole]
        }
    }
    Shimmer {
        objectName: "bar"
        isActive: true
        anchors.verticalCenter: parent.verticalCenter
        width: placeholder.barWidth
        height: placeholder.barHeight
        Accessible.ignored: true
        Rectangle {
            width: placeholder.barWidth
            height: placeholder.barHeight
            radius: height / 2
            color: Theme.colors.borderDefault
        }
    }
}
