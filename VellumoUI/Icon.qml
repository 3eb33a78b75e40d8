import QtQuick
import Vellumo.UI

// A catalogue glyph, tinted with `color`. It carries no accessible text: the control
// around it does.
Image {
    id: icon
    required property string name
    property real size: 16
    property color color: Theme.colors.textPrimary

    readonly property real drawnSize: Theme.glyphSize(name, size)
    width: drawnSize
    height: drawnSize
    sourceSize.width: Math.ceil(drawnSize * Screen.devicePixelRatio)
    sourceSize.height: Math.ceil(drawnSize * Screen.devicePixelRatio)
    source: Theme.glyphSource(name, icon.color)
    mirror: Theme.glyphMirrors(name) && icon.LayoutMirroring.enabled
    fillMode: Image.PreserveAspectFit
    smooth: true
    Accessible.ignored: true
}
