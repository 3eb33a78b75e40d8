import QtQuick
import Vellumo.UI

// One person a picker offers: avatar, name and how often they were heard; picked or not.
Rectangle {
    id: row
    property string personId: ""
    property string name: ""
    property string detail: ""
    property bool isPicked: false
    property bool isCreate: false
    property string identifier: ""
    signal picked()

    implicitHeight: 40
    radius: 5
    color: isPicked ? Theme.colors.bgSelected : (hover.hovered ? Theme.colors.bgHover : "transparent")
    objectName: identifier
    Accessible.role: Accessible.RadioButton
    Accessible.name: name
    Accessible.checkable: true
    Accessible.checked: isPicked
    Accessible.onPressAction: row.picked()

    HoverHandler { id: hover }
    TapHandler { onTapped: row.picked() }

    Avatar {
        id: avatar
        x: 10
        anchors.verticalCenter: parent.verticalCenter
        name: row.isCreate ? "" : row.name
        iconName: row.isCreate ? "plus" : ""
        size: 24
        ring: row.isCreate ? "none" : "amber"
    }
    Text {
        x: avatar.x + avatar.width + 10
        width: row.width - x - detailText.implicitWidth - 24
        anchors.verticalCenter: parent.verticalCenter
        text: row.name
        font: Theme.font("body")
        color: Theme.colors.textPrimary
        elide: Text.ElideRight
    }
    Text {
        id: detailText
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        text: row.detail
        font: Theme.font("footnote")
        color: Theme.colors.textTertiary
    }
}
