import QtQuick
import Vellumo.UI

// A soft drop shadow behind a rounded shape without a blur effect: four growing, fainter
// copies of the outline, offset by the shadow's x and y. Fill the shape's own rectangle.
Item {
    id: softShadow
    property var spec: Theme.elevation.none // a theme shadow: colour, radius, x, y
    property real cornerRadius: 0

    function grow(layer) { return spec.radius * (layer + 1) / 8 }

    visible: spec.radius > 0
    Rectangle { x: softShadow.spec.x - softShadow.grow(0); y: softShadow.spec.y - softShadow.grow(0); width: softShadow.width + 2 * softShadow.grow(0); height: softShadow.height + 2 * softShadow.grow(0); radius: softShadow.cornerRadius + softShadow.grow(0); color: softShadow.spec.color; opacity: 0.25 }
    Rectangle { x: softShadow.spec.x - softShadow.grow(1); y: softShadow.spec.y - softShadow.grow(1); width: softShadow.width + 2 * softShadow.grow(1); height: softShadow.height + 2 * softShadow.grow(1); radius: softShadow.cornerRadius + softShadow.grow(1); color: softShadow.spec.color; opacity: 0.25 }
    Rectangle { x: softShadow.spec.x - softShadow.grow(2); y: softShadow.spec.y - softShadow.grow(2); width: softShadow.width + 2 * softShadow.grow(2); height: softShadow.height + 2 * softShadow.grow(2); radius: softShadow.cornerRadius + softShadow.grow(2); color: softShadow.spec.color; opacity: 0.25 }
    Rectangle { x: softShadow.spec.x - softShadow.grow(3); y: softShadow.spec.y - softShadow.grow(3); width: softShadow.width + 2 * softShadow.grow(3); height: softShadow.height + 2 * softShadow.grow(3); radius: softShadow.cornerRadius + softShadow.grow(3); color: softShadow.spec.color; opacity: 0.25 }
}
