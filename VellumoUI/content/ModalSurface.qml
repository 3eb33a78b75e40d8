import QtQuick
import Vellumo.UI

// The frame of an in-window modal sheet: a scrim over the whole container (a click on it
// does nothing) and, centred, an opaque rounded panel holding the content. Escape inside
// reports `cancelled` (unless the sheet cannot be dismissed); the owner removes the surface.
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
    // The control that takes the keyboard when the sheet is made; else the sheet itself.
    property Item initialFocus: null
    default property alias content: holder.data
    signal cancelled()

    readonly property bool isBounded: boundsWidth > 0 && boundsHeight > 0
    readonly property var panelSize: ContentRules.modalPanelSize(panelWidth, boundsWidth, boundsHeight, width, height,
                                                                 holder.childrenRect.height + 2 * padding)
    // The panel, for owners and tests that look inside it.
    readonly property alias panel: panel

    anchors.fill: parent
    Keys.onEscapePressed: event => {
        event.accepted = true
        if (surface.dismissible)
            surface.cancelled()
    }
    Component.onCompleted: if (initialFocus && initialFocus.visible) initialFocus.forceActiveFocus(Qt.TabFocusReason)

    Rectangle {
        objectName: "scrim"
        anchors.fill: parent
        color: Theme.colors.bgOverlay
        Accessible.ignored: true
        // Swallows clicks so that nothing under the sheet reacts.
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true }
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
