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
    // A checkable button is what the accessibility bus reports as a check box with its
    // checked state. A click, Space, Return or the bus's toggle flips `checked`; the toggle
    // puts it back at once and asks the owner for the other value.
    checkable: true
    checked: isOn
    onCheckedChanged: if (checked !== isOn) {
        const wanted = checked
        checked = Qt.binding(() => toggle.isOn)
        toggle.requested(wanted)
    }
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.45
    Accessible.role: Accessible.CheckBox
    Accessible.checked: checked
    Accessible.name: label
    Accessible.description: hint
    Accessible.onPressAction: if (toggle.enabled) toggle.toggle()
    Keys.onReturnPressed: if (toggle.enabled) toggle.toggle()
    Keys.onEnterPressed: if (toggle.enabled) toggle.toggle()
    Basic.ToolTip.visible: hovered && label !== ""
    Basic.ToolTip.text: label
    Basic.ToolTip.delay: 600

    background: Rectangle {
        radius: height / 2
        color: toggle.isOn ? Theme.colors.counter : Theme.colors.borderStrong
        border.color: toggle.isOn ? Theme.colors.counter : Theme.colors.borderStrong
        border.width: 1
        Behavior on color { ColorAnimation { duration: Theme.motion.fast.duration } }
        FocusRing {
            objectName: "focusRing"
            shown: toggle.visualFocus
            face: toggle.isOn ? Theme.colors.counter : Theme.colors.borderStrong
            radius: height / 2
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
