import QtQuick
import Vellumo.UI

// A one-point rule, horizontal unless `vertical`; the theme's hairline colour unless the
// caller gives one. It stretches along its axis to the room its container gives it.
Rectangle {
    property bool vertical: false
    property color lineColor: Theme.colors.borderHairline

    implicitWidth: vertical ? 1 : 0
    implicitHeight: vertical ? 0 : 1
    color: lineColor
    Accessible.ignored: true
}
