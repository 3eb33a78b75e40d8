import QtQuick
import QtQuick.Controls.Basic as Basic
import Vellumo.UI

// The on/off switch of the live transcript, in the counter tone. It never changes its own
// state: a press asks for the other value through `requested`, and the owner answers with a
// new `isOn`.
Basic.AbstractButton {
    id: toggle

    property bool isOn: false
    property string label: ""
    property string hint: ""
    signal requested(bool on)

    implicitWidth: 34
    implicitHeight: 20
    checkable: false
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.45
    Accessible.role: Accessible.CheckBox
    Accessible.name: label
    Accessible.description: hint
    Accessible.checkable: true
    Accessible.checked: isOn
    Basic.ToolTip.visible: hovered && label !== ""
    Basic.ToolTip.text: label
    Basic.ToolTip.delay: 600
    onClicked: toggle.requested(!toggle.isOn)
    Keys.onSpacePressed: toggle.requested(!toggle.isOn)

    background: Rectangle {
        radius: height / 2
        color: toggle.isOn ? Theme.colors.counter : Theme.colors.borderStrong
        border.color: toggle.isOn ? Theme.colors.counter : Theme.colors.borderStrong
        border.width: 1
        Behavior on color { ColorAnimation { duration: Theme.motion.fast.duration } }
        Rectangle {
            // Keyboard focus ring.
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.color: Theme.colors.focusRing
            border.width: 2
            visible: toggle.visualFocus
        }
    }
    contentItem: Item {
        Rectangle {
            width: 16
            height: 16
            radius: 8
            y: (parent.height - height) / 2
            x: toggle.isOn ? parent.width - width - 2 : 2
            color: Theme.colors.bgSurface
            Behavior on x { NumberAnimation { duration: Theme.motion.fast.duration; easing.type: Theme.motion.fast.linear ? Easing.Linear : Easing.Bezier; easing.bezierCurve: Theme.motion.fast.bezier || [] } }
        }
    }
    leftPadding: 0
    rightPadding: 0
    topPadding: 0
    bottomPadding: 0
}
