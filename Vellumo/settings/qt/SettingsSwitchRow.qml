import QtQuick
import Vellumo.UI

// A settings row whose control is a switch showing `value`. The switch flips itself on a
// press; its look is bound back to `value` at once, so it always shows what is stored.
SettingsRow {
    id: row
    property bool value: false
    property bool switchDisabled: false
    property string switchName: ""
    signal switched(bool on)

    Switch {
        id: control
        objectName: row.switchName
        label: row.title
        tone: "counter"
        isOn: row.value
        isDisabled: row.switchDisabled
        onToggled: on => {
            row.switched(on)
            control.isOn = Qt.binding(() => row.value)
        }
    }
}
