import QtQuick
import Vellumo.UI

// The keyboard focus ring around its parent: two bands, the inner one against the control's
// face and the outer one against the surface around the control, each in the ink that stands
// out from its neighbour (see the theme's focus bands). Shown only while `shown` holds.
Item {
    id: ring
    property bool shown: false
    property color face: "transparent"
    property color background: Theme.colors.bgSurface
    property real radius: Theme.radii.r6
    readonly property var bands: Theme.focusBands(face, background)
    readonly property real thickness: bands.innerWidth + bands.outerWidth

    anchors.fill: parent
    anchors.margins: -thickness
    visible: shown

    Rectangle {
        objectName: "focusOuter"
        anchors.fill: parent
        radius: ring.radius + ring.thickness
        color: "transparent"
        border.width: ring.bands.outerWidth
        border.color: ring.bands.outer
    }
    Rectangle {
        objectName: "focusInner"
        anchors.fill: parent
        anchors.margins: ring.bands.outerWidth
        radius: ring.radius + ring.bands.innerWidth
        color: "transparent"
        border.width: ring.bands.innerWidth
        border.color: ring.bands.inner
    }
}
