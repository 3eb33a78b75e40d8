import QtQuick
import Vellumo.UI
import Vellumo.Meeting

// One meeting's page: its title (renamed in place), the notices of failed writes and missing
// audio, the transcript lines, and the tape that plays both tracks. Everything shown and
// decided comes from the page's model; this file only lays it out.
Item {
    id: page

    property string meetingId: ""
    property string meetingPath: ""
    readonly property MeetingPageModel model: pageModel
    // Asks the owner to leave the page once the meeting is gone.
    signal meetingDeleted()

    objectName: "meeting.page"
    Accessible.role: Accessible.Pane
    Accessible.name: pageModel.title

    MeetingPageModel {
        id: pageModel
        meetingId: page.meetingId
        meetingPath: page.meetingPath
        onDeleted: page.meetingDeleted()
    }

    Component.onDestruction: pageModel.unload()

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.bgSurface
    }

    Column {
        id: header
        x: 24
        y: 16
        width: page.width - 48
        spacing: 10

        Item {
            width: parent.width
            height: Math.max(titleField.implicitHeight, deleteButton.implicitHeight)
            TitleField {
                id: titleField
                anchors.left: parent.left
                anchors.right: deleteButton.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                identifier: "meeting.title"
                label: pageModel.titleLabel
                hint: pageModel.titleHint
                text: pageModel.isRenaming ? pageModel.renameDraft : pageModel.title
                machineDescription: pageModel.machineTitleDescription
                onIsEditingChanged: {
                    if (isEditing) pageModel.beginRename()
                    else pageModel.finishRename()
                }
                onEdited: text => pageModel.editTitle(text)
                onCancelled: pageModel.cancelRename()
            }
            IconButton {
                id: deleteButton
                objectName: "meeting.delete"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                iconName: "trash"
                label: pageModel.deleteLabel
                onClicked: pageModel.requestDelete()
            }
        }

        Banner {
            objectName: "meeting.failure"
            width: parent.width
            visible: pageModel.failureTitle !== ""
            tone: "error"
            title: pageModel.failureTitle
            message: pageModel.failureText
            hasDismiss: true
            onDismissed: pageModel.dismissFailure()
            ActionButton {
                objectName: "meeting.recover"
                visible: pageModel.failureCanRecover
                text: pageModel.recoverLabel
                variant: "secondary"
                size: "small"
                onClicked: pageModel.recover()
            }
        }
        Banner {
            objectName: "meeting.deletionFailure"
            width: parent.width
            visible: pageModel.deletionFailure !== ""
            tone: "error"
            title: pageModel.deletionFailure
        }
        Banner {
            objectName: "meeting.audioNotice"
            width: parent.width
            visible: pageModel.audioNotice !== ""
            tone: "warning"
            title: pageModel.audioNotice
        }
    }

    EmptyState {
        objectName: "meeting.state"
        anchors.centerIn: lineList
        width: Math.min(lineList.width, 420)
        visible: !pageModel.hasDocument
        title: pageModel.stateTitle
        message: pageModel.stateMessage
    }

    ListView {
        id: lineList
        objectName: "meeting.lines"
        anchors.top: header.bottom
        anchors.topMargin: 12
        anchors.bottom: tape.top
        x: 12
        width: page.width - 24
        clip: true
        spacing: 2
        // qmllint disable
        // A QAbstractListModel: Qt 6.4's type tables do not describe it for the linter.
        model: pageModel.lines
        // qmllint enable
        visible: pageModel.hasDocument
        currentIndex: pageModel.activeLine
        highlightFollowsCurrentItem: false
        delegate: Item {
            id: row
            required property int index
            required property string time
            required property string speaker
            required property string text
            required property bool isSelf
            required property bool isEdited
            width: ListView.view.width
            height: quoted.height
            // The delegates reach the page's model by its id: they belong to this page alone.
            // qmllint disable unqualified
            QuotedLine {
                id: quoted
                width: parent.width
                density: "full"
                time: row.time
                speaker: row.speaker
                lineText: row.text
                isSelf: row.isSelf
                isReviewed: row.isEdited
                isPlaying: row.index === pageModel.activeLine
                isSelectable: true
                onSelected: pageModel.playLine(row.index)
            }
            // qmllint enable unqualified
        }
    }

    MeetingTape {
        id: tape
        objectName: "meeting.tape"
        anchors.bottom: parent.bottom
        width: page.width
        pageModel: pageModel
    }

    Loader {
        anchors.fill: parent
        active: pageModel.isConfirmingDelete
        focus: active
        // The dialog (focused inside this focus scope) takes the keys at once: Escape cancels it.
        onLoaded: forceActiveFocus()
        // qmllint disable unqualified
        sourceComponent: ConfirmDialog {
            objectName: "meeting.confirmDelete"
            title: pageModel.deleteTitle
            body: pageModel.deleteBody
            confirmLabel: pageModel.deleteAction
            cancelLabel: pageModel.cancelLabel
            isDestructive: true
            onConfirmed: pageModel.confirmDelete()
            onCancelled: pageModel.cancelDelete()
        }
        // qmllint enable unqualified
    }
}
