import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Templates as T
import Vellumo.UI

// The frame of an in-window modal sheet: a scrim over the whole container (a click on it
// does nothing) and, centred, an opaque rounded panel holding the content. Escape inside
// reports `cancelled` (unless the sheet cannot be dismissed); the owner removes the surface.
//
// While it is open the sheet is modal for the whole window: it sits in the window's popup
// layer, takes the keyboard (its `focus: true` child, else its first control), keeps Tab
// inside, and everything behind it is hidden from the keyboard and the accessibility bus
// under a still picture of itself. When it goes, the focus returns to the control that had it.
FocusScope {
    id: surface
    property real panelWidth: 400
    // Both above 0: the panel grows up to these bounds in their ratio, 26 from the edges.
    property real boundsWidth: 0
    property real boundsHeight: 0
    property real padding: 24
    property bool isSolidInLightMode: false
    property string label: ""
    property bool dismissible: true
    default property alias content: holder.data
    signal cancelled()

    readonly property bool isBounded: boundsWidth > 0 && boundsHeight > 0
    readonly property var panelSize: ContentRules.modalPanelSize(panelWidth, boundsWidth, boundsHeight, width, height,
                                                                 holder.childrenRect.height + 2 * padding)
    // The panel, for owners and tests that look inside it.
    readonly property alias panel: panel
    readonly property alias curtain: curtain

    anchors.fill: parent

    // The still picture of the window behind the sheet, under it in the popup layer.
    ModalCurtain {
        id: curtain
        objectName: "curtain"
        parent: T.Overlay.overlay
        anchors.fill: parent
        z: -1
        active: sheet.opened
    }

    Basic.Popup {
        id: sheet
        objectName: "sheet"
        // Over the container the surface fills, in the window's popup layer.
        x: 0
        y: 0
        width: surface.width
        height: surface.height
        padding: 0
        modal: true
        dim: false
        focus: true
        closePolicy: Basic.Popup.NoAutoClose
        // Opens as soon as the surface is in a window (a surface made before its window
        // opens once the window is there).
        readonly property var hostWindow: surface.Window.window
        onHostWindowChanged: if (hostWindow && !opened) open()
        Component.onCompleted: if (hostWindow) open()
        onOpened: Qt.callLater(surface.takeFocus) // qmllint disable type

        background: Rectangle {
            objectName: "scrim"
            color: Theme.colors.bgOverlay
            Accessible.ignored: true
        }
        contentItem: FocusScope {
            id: scope
            focus: true
            Keys.onEscapePressed: event => {
                event.accepted = true
                if (surface.dismissible)
                    surface.cancelled()
            }
            Rectangle {
                id: panel
                objectName: "panel"
                anchors.centerIn: parent
                width: surface.panelSize.width
                height: surface.panelSize.height
                radius: 8
                color: Theme.colors.bgRaised
                border.width: 1
                border.color: Theme.colors.borderDefault
                clip: true
                Accessible.role: Accessible.Dialog
                Accessible.name: surface.label
                Item {
                    id: holder
                    x: surface.padding
                    y: surface.padding
                    width: panel.width - 2 * surface.padding
                    height: panel.height - 2 * surface.padding
                }
            }
        }
    }

    // The keyboard goes to the child that asks for it, else to the first control inside.
    function holds(item) {
        for (let up = item; up; up = up.parent) {
            if (up === scope)
                return true
        }
        return false
    }
    function takeFocus() {
        if (!sheet.opened)
            return
        const focused = scope.Window.activeFocusItem
        if (focused && focused !== scope && holds(focused))
            return
        const first = scope.nextItemInFocusChain(true)
        if (first && holds(first))
            first.forceActiveFocus(Qt.TabFocusReason)
        else
            scope.forceActiveFocus()
    }
}
