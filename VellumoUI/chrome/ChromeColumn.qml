import QtQuick
import QtQuick.Controls.Basic as Basic
import Vellumo.UI

// A side column of the window: the caller's content stacked with fixed insets, the
// column's backdrop in glass or flat chrome, and a one-point line down each vertical edge:
// the rim away from the content, the edge line next to it. Sidebar and Rail set it up.
Item {
    id: column
    property real columnWidth: 220
    property string material: "glass"      // glass, flat
    property string contentSide: "trailing" // which side faces the window's content
    property bool scrolls: false
    default property alias content: stack.data

    readonly property bool dark: Theme.appearance === "dark"
    readonly property real glassLevel: Theme.increasedContrast ? 1 : Math.max(0, Math.min(1, Theme.glassLevel))
    readonly property bool pinned: glassLevel >= 1 || Theme.increasedContrast
    readonly property color glassFill: dark
        ? Qt.rgba(38 / 255, 38 / 255, 40 / 255, pinned ? 1 : 0.5 + 0.44 * glassLevel)
        : Qt.rgba(1, 1, 1, pinned ? 1 : 0.58 + 0.38 * glassLevel)
    readonly property color rimColor: material === "flat" ? "transparent" : Qt.rgba(1, 1, 1, dark ? 0.12 : 0.45)
    readonly property color edgeColor: material === "flat" ? Theme.colors.borderChrome : Theme.glass.stroke
    // The rim and edge lines by layout direction: the edge line faces the content.
    readonly property bool edgeOnRight: (contentSide === "trailing") !== LayoutMirroring.enabled

    implicitWidth: columnWidth
    width: columnWidth

    Rectangle {
        objectName: "backdrop"
        anchors.fill: parent
        color: column.material === "flat" ? Theme.colors.bgChrome : column.glassFill
        Rectangle {
            // The amber wash over the glass.
            objectName: "wash"
            anchors.fill: parent
            visible: column.material === "glass"
            color: Qt.rgba(1, 209 / 255, 102 / 255, column.dark ? 0.07 : 0.16)
        }
    }
    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        interactive: column.scrolls
        contentWidth: width
        contentHeight: stack.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        Basic.ScrollBar.vertical: Basic.ScrollBar {
            policy: column.scrolls && flick.contentHeight > flick.height ? Basic.ScrollBar.AlwaysOn : Basic.ScrollBar.AlwaysOff
        }
        Column {
            id: stack
            x: 16
            y: 24
            width: flick.width - 32
            spacing: 20
        }
    }
    Hairline {
        objectName: "rim"
        vertical: true
        lineColor: column.rimColor
        anchors { top: parent.top; bottom: parent.bottom }
        x: column.edgeOnRight ? 0 : column.width - 1
    }
    Hairline {
        objectName: "edge"
        vertical: true
        lineColor: column.edgeColor
        anchors { top: parent.top; bottom: parent.bottom }
        x: column.edgeOnRight ? column.width - 1 : 0
    }
}
