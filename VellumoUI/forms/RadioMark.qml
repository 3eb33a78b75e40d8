import QtQuick
import Vellumo.UI

// The round on/off mark of a one-of-many choice; the view around it speaks for it.
Rectangle {
    id: mark

    property bool isOn: false
    property real size: 18

    width: size
    height: size
    radius: size / 2
    color: isOn ? Theme.colors.highlight : Theme.colors.bgSurface
    border.width: 1.5
    border.color: isOn ? Theme.colors.highlight : Theme.colors.borderStrong
    Accessible.ignored: true

    Rectangle {
        anchors.centerIn: parent
        visible: mark.isOn
        width: FormsLook.radioDot(mark.size)
        height: width
        radius: width / 2
        color: Theme.colors.textInverse
    }
}
