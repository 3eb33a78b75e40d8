import QtQuick
import QtQuick.Controls.Basic as Basic
import Vellumo.UI

// The one way to show a popover: attached to a rectangle of its parent (the whole parent
// by default) and opened on the given edge of it ("top", "leading", "bottom",
// "trailing"; none means "top"). It is never torn off into a window of its own. Closing
// it from outside (a click elsewhere, Escape) sets `shown` false.
Basic.Popup {
    id: popover

    property bool shown: false
    property string arrowEdge: ""
    property rect anchorRect: Qt.rect(0, 0, parent ? parent.width : 0, parent ? parent.height : 0)
    readonly property string edge: arrowEdge === "leading" || arrowEdge === "bottom" || arrowEdge === "trailing" ? arrowEdge : "top"
    readonly property real gap: 6

    onShownChanged: shown ? open() : close()
    onClosed: shown = false
    Component.onCompleted: if (shown) open()
    closePolicy: Basic.Popup.CloseOnEscape | Basic.Popup.CloseOnPressOutsideParent
    padding: 0
    focus: true
    x: {
        switch (edge) {
        case "leading": return mirrored ? anchorRect.x + anchorRect.width + gap : anchorRect.x - width - gap
        case "trailing": return mirrored ? anchorRect.x - width - gap : anchorRect.x + anchorRect.width + gap
        default: return anchorRect.x + (anchorRect.width - width) / 2
        }
    }
    y: {
        switch (edge) {
        case "top": return anchorRect.y - height - gap
        case "bottom": return anchorRect.y + anchorRect.height + gap
        default: return anchorRect.y + (anchorRect.height - height) / 2
        }
    }
    background: Rectangle {
        objectName: "popoverSurface"
        radius: Theme.radii.r10
        color: Theme.glass.popover
        border.width: 1
        border.color: Theme.glass.stroke
    }
}
