import QtQuick
import Vellumo.UI

// A soft drop shadow behind a rounded shape without a blur effect: a few growing, fainter
// copies of the outline, offset by the shadow's x and y. Fill the shape's own rectangle.
Item {
    id: shadow
    property var spec: Theme.elevation.none // a theme shadow: colour, radius, x, y
    property real cornerRadius: 0
    readonly property int layers: 4

    visible: spec.radius > 0
    Repeater {
        model: shadow.layers
        Rectangle {
            id: layer
            required property int index
            readonly property real grow: shadow.spec.radius * (layer.index + 1) / (shadow.layers * 2)
            x: shadow.spec.x - layer.grow
            y: shadow.spec.y - layer.grow
            width: shadow.width + 2 * layer.grow
            height: shadow.height + 2 * layer.grow
            radius: shadow.cornerRadius + layer.grow
            color: shadow.spec.color
            opacity: 1 / shadow.layers
        }
    }
}
