import QtQuick
import QtQuick.Layouts
import Vellumo.UI

// The strip that says the app is connected through the Helper, with a disconnect button.
Rectangle {
    id: footer

    signal disconnectRequested()

    implicitHeight: row.implicitHeight + 20
    implicitWidth: 460
    color: Theme.colors.bgTint

    RowLayout {
        id: row
        x: 16
        y: 10
        width: footer.width - 32
        spacing: 6
        Rectangle { width: 8; height: 8; radius: 4; color: Theme.colors.statusDone; Layout.alignment: Qt.AlignVCenter }
        Text {
            text: FormsLook.text("connected")
            font: Theme.font("label")
            color: Theme.colors.textPrimary
        }
        Text {
            text: FormsLook.text("throughHelper")
            font: Theme.font("caption")
            color: Theme.colors.textSecondary
            Layout.fillWidth: true
            elide: Text.ElideRight
        }
        ActionButton {
            objectName: "settings.helper.action"
            variant: "ghost"
            size: "small"
            text: FormsLook.text("disconnect")
            onClicked: footer.disconnectRequested()
        }
    }
}
