import QtQuick
import Vellumo.UI
import Vellumo.People

// The selected voice: its name, a sample to listen to, the meetings it was heard in (each can
// move to another person) and the actions that manage it. Two columns from 1024 points on.
Item {
    id: detail
    readonly property var person: People.selected
    readonly property bool split: width >= 1024
    readonly property real leadingWidth: split ? Math.round((width - 16) * 7 / 12) : width
    signal deleteRequested()
    // Another voice (or a saved name) puts its name back in the field.
    readonly property string shownName: (person.personId || "") + "\n" + (person.fieldName || "")
    onShownNameChanged: nameField.text = person.fieldName || ""

    objectName: "people.detail." + (person.personId || "")
    implicitHeight: split ? Math.max(leading.implicitHeight, trailing.implicitHeight) : leading.implicitHeight + 16 + trailing.implicitHeight

    Column {
        id: leading
        width: detail.leadingWidth
        spacing: 16

        // Who this is: avatar, name field and Save.
        Card {
            width: parent.width
            height: nameColumn.implicitHeight + 2 * padding
            tone: "surface"
            shadow: "tile"
            padding: 16
            Column {
                id: nameColumn
                width: parent.width
                spacing: 10
                Row {
                    spacing: 12
                    Avatar { name: detail.person.name || ""; size: 40; ring: detail.person.isSelf ? "none" : "amber" }
                    Column {
                        spacing: 2
                        anchors.verticalCenter: parent.verticalCenter
                        Text { text: detail.person.name || ""; font: Theme.font("headline"); color: Theme.colors.textPrimary }
                        Text { text: detail.person.heardIn || ""; font: Theme.font("footnote"); color: Theme.colors.textTertiary }
                    }
                }
                Row {
                    width: parent.width
                    spacing: 8
                    visible: detail.person.isSelf !== true
                    InputField {
                        id: nameField
                        objectName: "people.detail.name"
                        width: parent.width - save.width - 8
                        label: detail.person.nameLabel || ""
                        placeholder: People.texts.namePlaceholder
                        text: detail.person.fieldName || ""
                        isDisabled: People.working
                        onSubmitted: People.rename(text)
                    }
                    ActionButton {
                        id: save
                        objectName: "people.detail.save"
                        text: People.texts.save
                        variant: "primary"
                        isBusy: People.working
                        isDisabled: People.working || nameField.text.trim().length === 0 || nameField.text === (detail.person.fieldName || "")
                        onClicked: if (!isDisabled) People.rename(nameField.text)
                    }
                }
            }
        }

        PeopleTitledCard {
            width: parent.width
            title: People.texts.listen
            visible: People.sample.state !== "none"
            VoiceSampleSection { width: parent.width }
        }
    }

    Column {
        id: trailing
        x: detail.split ? detail.leadingWidth + 16 : 0
        y: detail.split ? 0 : leading.height + 16
        width: detail.split ? detail.width - detail.leadingWidth - 16 : detail.width
        spacing: 16

        PeopleTitledCard {
            width: parent.width
            title: People.texts.heardIn
            visible: People.meetingCount > 0
            Column {
                width: parent.width
                Repeater {
                    // qmllint disable
                    // A QAbstractListModel: Qt 6.4's type tables do not describe it for the linter.
                    model: People.meetings
                    // qmllint enable
                    // qmllint disable unqualified
                    delegate: Item {
                        id: meetingRow
                        required property string meetingId
                        required property string title
                        required property string detail
                        objectName: "people.meeting." + meetingId
                        width: parent.width
                        height: 44
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - move.width - 12
                            Text { width: parent.width; text: meetingRow.title; font: Theme.font("caption"); color: Theme.colors.textPrimary; elide: Text.ElideRight }
                            Text { text: meetingRow.detail; font: Theme.font("footnote"); color: Theme.colors.textTertiary }
                        }
                        ActionButton {
                            id: move
                            objectName: "people.move." + meetingRow.meetingId
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: People.texts.moveTo
                            variant: "ghost"
                            size: "small"
                            isDisabled: People.working
                            Accessible.name: People.texts.moveTo + " " + meetingRow.title
                            onClicked: if (!isDisabled) People.requestMove(meetingRow.meetingId)
                        }
                        Hairline { anchors.bottom: parent.bottom; width: parent.width }
                    }
                }
            }
        }

        PeopleTitledCard {
            width: parent.width
            title: People.texts.manage
            Flow {
                width: parent.width
                spacing: 8
                ActionButton {
                    objectName: "people.action.merge"
                    text: People.texts.mergeInto
                    iconName: "merge"
                    variant: "secondary"
                    size: "small"
                    isDisabled: People.working || detail.person.mergeEnabled !== true
                    disabledReason: detail.person.mergeReason || ""
                    onClicked: if (!isDisabled) People.requestMergeSelected()
                }
                ActionButton {
                    objectName: "people.action.noise"
                    visible: detail.person.noiseShown === true
                    text: detail.person.ignoreLabel || ""
                    iconName: "eyeOff"
                    variant: "secondary"
                    size: "small"
                    isDisabled: People.working || detail.person.noiseEnabled !== true
                    disabledReason: detail.person.noiseReason || ""
                    onClicked: if (!isDisabled) People.toggleIgnored()
                }
                ActionButton {
                    objectName: "people.action.delete"
                    text: People.texts.delete
                    iconName: "trash"
                    variant: "destructive"
                    size: "small"
                    isDisabled: People.working || detail.person.deleteEnabled !== true
                    disabledReason: detail.person.deleteReason || ""
                    onClicked: if (!isDisabled) detail.deleteRequested()
                }
            }
        }
    }
}
