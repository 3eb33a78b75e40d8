import QtQuick
import QtQuick.Controls.Basic as Basic
import Vellumo.UI

// The window's content area: the surface colour behind its content, which starts at the
// top-leading corner and, when `scrolls`, scrolls vertically with a visible indicator.
Rectangle {
    id: pane
    property bool scrolls: false
    default property alias content: holder.data
    readonly property alias contentY: flick.contentY
    readonly property alias flickable: flick

    color: Theme.colors.bgSurface
    clip: true

    Flickable {
        id: flick
        anchors.fill: parent
        interactive: pane.scrolls
        contentWidth: width
        contentHeight: pane.scrolls ? holder.childrenRect.height : height
        boundsBehavior: Flickable.StopAtBounds
        Basic.ScrollBar.vertical: Basic.ScrollBar { policy: pane.scrolls && flick.contentHeight > flick.height ? Basic.ScrollBar.AlwaysOn : Basic.ScrollBar.AlwaysOff }
        Item {
            id: holder
            width: flick.width
            height: pane.scrolls ? childrenRect.height : flick.height
        }
    }
}
