import QtQuick
import Vellumo.UI
import Vellumo.Groups

// The groups editor: a row per group (its name field, meeting count and delete button), a
// row for a new group, the failure line, and the confirmation of a deletion. Edits run one
// after another; a field keeps the user's text until its rename went through.
Column {
    id: section
    spacing: 16
    bottomPadding: 24

    Component.onCompleted: Groups.reload()

    SectionTitle {
        width: parent.width
        title: Groups.texts.section
        look: "ruled"
    }
    Text {
        width: parent.width
        wrapMode: Text.Wrap
        text: Groups.texts.description
        font: Theme.font("body")
        color: Theme.colors.textSecondary
    }
    Column {
        width: parent.width
        // Delegates read the ids around them, which the linter does not follow into a component
        // (Qt 6.4 has no bound component behaviour).
        // qmllint disable unqualified
        Repeater {
            // qmllint disable
            // A QAbstractListModel: Qt 6.4's type tables do not describe it for the linter.
            model: Groups.rows
            // qmllint enable
            // qmllint disable unqualified
            Column {
                id: groupRow
                required property string groupId
                required property string name
                required property string countText
                required property string rowLabel
                required property string deleteLabel
                required property bool isInvalid
                width: parent ? parent.width : 0
                Item {
                    objectName: "groups.row." + groupRow.groupId
                    width: parent.width
                    height: field.height + 24
                    Accessible.role: Accessible.Row
                    Accessible.name: groupRow.rowLabel
                    InputField {
                        id: field
                        objectName: "groups.row." + groupRow.groupId + ".name"
                        y: 12
                        label: Groups.texts.nameField
                        fixedWidth: 300
                        text: groupRow.name
                        isInvalid: groupRow.isInvalid
                        onTextChanged: if (text !== groupRow.name) Groups.setNameDraft(groupRow.groupId, text)
                        onSubmitted: Groups.commitRename(groupRow.groupId)
                        onFocusChange: focused => { if (!focused) Groups.commitRename(groupRow.groupId) }
                    }
                    Row {
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        spacing: 12
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            visible: groupRow.countText !== ""
                            text: groupRow.countText
                            font: Theme.font("caption")
                            color: Theme.colors.textSecondary
                        }
                        IconButton {
                            objectName: "groups.row." + groupRow.groupId + ".delete"
                            iconName: "trash"
                            label: groupRow.deleteLabel
                            tone: "danger"
                            size: "small"
                            onClicked: Groups.requestDeletion(groupRow.groupId)
                        }
                    }
                }
                Hairline { width: parent.width }
            }
        }
        Item {
            width: parent.width
            height: newField.height + 24
            InputField {
                id: newField
                objectName: "groups.add.name"
                y: 12
                label: Groups.texts.newField
                fixedWidth: 300
                text: Groups.newName
                isInvalid: Groups.isNewNameInvalid
                onTextChanged: if (text !== Groups.newName) Groups.newName = text
                onSubmitted: Groups.createGroup()
                Connections {
                    target: Groups
                    function onChanged() { if (newField.text !== Groups.newName) newField.text = Groups.newName }
                }
            }
            ActionButton {
                objectName: "groups.add"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                text: Groups.texts.add
                variant: "primary"
                isDisabled: !Groups.canAdd
                onClicked: if (Groups.canAdd) Groups.createGroup()
            }
        }
        Hairline { width: parent.width }
    }
    Text {
        objectName: "groups.failure"
        visible: Groups.failureLine !== ""
        width: parent.width
        wrapMode: Text.Wrap
        text: Groups.failureLine
        font: Theme.font("caption")
        color: Theme.colors.statusFailed
    }

}
