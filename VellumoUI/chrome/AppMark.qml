import QtQuick
import Vellumo.UI

// The brand mark on its gold tile, filling a square of `size` points.
AppMarkPaint {
    property real size: 40
    tile: true
    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true
}
