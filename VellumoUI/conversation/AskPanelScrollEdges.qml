import QtQuick
import Vellumo.UI

// The Ask panel's scroll edges: room above and below the scrolled content (it scrolls with
// the content), and a band along the top that hides what scrolls under the panel's top bar,
// 24 points solid and a 4-point soft edge. Lay it over the Flickable it serves, filling it;
// the band is drawn in the panel's own surface colour.
Item {
    id: edges

    required property Flickable flickable
    property real topRoom: 28
    property real bottomRoom: 12
    property color surfaceColor: Theme.colors.bgSurface

    readonly property real hiddenBand: 24
    readonly property real softEdge: 4

    anchors.fill: flickable
    enabled: false // never takes the pointer from the content
    Accessible.ignored: true

    Binding { target: edges.flickable; property: "topMargin"; value: edges.topRoom }
    Binding { target: edges.flickable; property: "bottomMargin"; value: edges.bottomRoom }

    Rectangle {
        objectName: "askScrollBand"
        width: parent.width
        height: edges.hiddenBand
        color: edges.surfaceColor
    }
    Rectangle {
        objectName: "askScrollSoftEdge"
        y: edges.hiddenBand
        width: parent.width
        height: edges.softEdge
        gradient: Gradient {
            GradientStop { position: 0; color: edges.surfaceColor }
            GradientStop { position: 1; color: Qt.rgba(edges.surfaceColor.r, edges.surfaceColor.g, edges.surfaceColor.b, 0) }
        }
    }
}
