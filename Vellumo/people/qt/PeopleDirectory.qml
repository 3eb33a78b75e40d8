import QtQuick
import Vellumo.UI
import Vellumo.People

// The voices of the current category as a strip of cards, with the label of each group over
// its first card; arrow keys move the selection, which the detail below shows.
FocusScope {
    id: directory
    objectName: "people.directory"
    property bool isWorking: People.working

    implicitHeight: 104
    Accessible.role: Accessible.List
    Accessible.name: People.texts.title

    Keys.onLeftPressed: People.step(false)
    Keys.onRightPressed: People.step(true)

    ListView {
        id: strip
        anchors.fill: parent
        orientation: ListView.Horizontal
        spacing: 10
        clip: true
        focus: true
        // qmllint disable
        // A QAbstractListModel: Qt 6.4's type tables do not describe it for the linter.
        model: People.voices
        // qmllint enable
        // Delegates read the ids around them, which the linter does not follow into a component.
        // qmllint disable unqualified
        boundsBehavior: Flickable.StopAtBounds
        // The arrows step the selection (the scope above), not the list's own current item.
        keyNavigationEnabled: false
        delegate: Item {
            id: slot
            required property string personId
            required property string name
            required property string detail
            required property string group
            required property bool isSelected
            required property bool isUnnamed
            required property int index
            width: 184
            height: strip.height

            Text {
                text: slot.group
                font: Theme.font("eyebrow")
                color: Theme.colors.textTertiary
                visible: slot.group.length > 0
            }
            Rectangle {
                id: face
                objectName: "people.row." + slot.personId
                y: 20
                width: slot.width
                height: slot.height - 20
                radius: 8
                color: slot.isSelected ? Theme.colors.bgSelected : (hover.hovered ? Theme.colors.bgHover : Theme.colors.bgSurface)
                border.width: 1
                border.color: slot.isSelected ? Theme.colors.borderFocus : Theme.colors.borderHairline
                opacity: directory.isWorking && !slot.isSelected ? 0.6 : 1
                Accessible.role: Accessible.ListItem
                Accessible.name: slot.name
                Accessible.selected: slot.isSelected
                Accessible.selectable: true
                Accessible.onPressAction: People.select(slot.personId)
                HoverHandler { id: hover }
                TapHandler {
                    enabled: !directory.isWorking
                    onTapped: { People.select(slot.personId); directory.forceActiveFocus() }
                }
                Avatar {
                    id: avatar
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: slot.name
                    size: 34
                    ring: slot.isUnnamed ? "amber" : "none"
                }
                Column {
                    x: avatar.x + avatar.width + 10
                    width: face.width - x - 10
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        width: parent.width
                        text: slot.name
                        font: Theme.font("label")
                        color: Theme.colors.textPrimary
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        text: slot.detail
                        font: Theme.font("footnote")
                        color: Theme.colors.textTertiary
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
