import QtQuick
import QtQuick.Controls.Basic as Basic
import Vellumo.UI
import Vellumo.Meeting

// Why the meeting has no transcript to read yet: one block (a progress card, a banner, or the
// spinner) with at most one action. The page's model decides everything shown.
Item {
    id: view

    required property MeetingPageViewModel pageModel
    readonly property var state: pageModel.transcriptState

    objectName: "meeting.transcript.state"
    Accessible.role: Accessible.Grouping

    Column {
        id: column
        x: 24
        y: 16
        width: view.width - 48
        spacing: 12
        visible: view.state.kind === "progress" || view.state.kind === "banner"

        Card {
            visible: view.state.kind === "progress"
            width: column.width
            tone: "surface"
            shadow: "tile"
            radius: 6
            padding: 20
            ProgressInline {
                objectName: "meeting.transcript.cancel"
                width: parent.width
                title: view.state.progressTitle || ""
                detail: view.state.progressDetail || undefined
                fraction: view.state.fraction
                hasCancel: true
                onCancel: view.pageModel.cancelJob()
            }
        }

        Banner {
            objectName: "meeting.transcript.banner"
            visible: view.state.kind === "banner"
            width: column.width
            tone: view.state.tone || "info"
            title: view.state.title || ""
            message: view.state.message || undefined
            ActionButton {
                objectName: view.state.action === "retry" ? "meeting.transcript.retry" : "meeting.transcript.action"
                visible: view.state.action !== ""
                text: view.state.actionLabel || ""
                variant: "secondary"
                size: "small"
                onClicked: {
                    if (view.state.action === "retry") view.pageModel.retry()
                    else if (view.state.action === "openSettings") view.pageModel.openSettings()
                    else if (view.state.action === "reveal") view.pageModel.revealFolder()
                }
            }
        }

        // The failed transcription's log: at most 160 tall, scrolling inside, selectable.
        Card {
            objectName: "meeting.transcript.log"
            visible: view.state.showsLog === true
            width: column.width
            tone: "tint"
            radius: 6
            padding: 12
            Basic.ScrollView {
                width: parent.width
                height: Math.min(160, log.implicitHeight)
                clip: true
                Basic.ScrollBar.vertical.policy: log.implicitHeight > 160 ? Basic.ScrollBar.AlwaysOn : Basic.ScrollBar.AsNeeded
                TextEdit {
                    id: log
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    text: view.state.log || ""
                    font: Theme.font("mono")
                    color: Theme.colors.textSecondary
                }
            }
        }
    }

    Column {
        objectName: "meeting.transcript.loading"
        anchors.centerIn: parent
        spacing: 8
        visible: view.state.kind === "loading"
        Spinner {
            anchors.horizontalCenter: parent.horizontalCenter
            diameter: 16
            Accessible.name: view.state.title || ""
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: view.state.message || ""
            font: Theme.font("caption")
            color: Theme.colors.textSecondary
        }
    }
}
