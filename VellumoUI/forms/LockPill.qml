import QtQuick
import Vellumo.UI

// A small pill giving the reason an option is unavailable, read as the reason alone.
Rectangle {
    id: pill

    property string reason: ""

    implicitWidth: content.implicitWidth + 16
    implicitHeight: content.implicitHeight + 4
    width: implicitWidth
    height: implicitHeight
    radius: 6
    color: Theme.colors.bgSunken
    Accessible.role: Accessible.StaticText
    Accessible.name: reason

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 4
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "lock"
            size: 10
            color: Theme.colors.textSecondary
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: pill.reason
            font: Theme.font("footnote")
            color: Theme.colors.textSecondary
            Accessible.ignored: true
        }
    }
}
