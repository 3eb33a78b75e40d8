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

    function perform(action) {
        if (action === "retry" || action === "downloadModel") view.pageModel.retry()
        else if (action === "withoutSpeakers") view.pageModel.transcribeWithoutSpeakers()
        else if (action === "openSettings") view.pageModel.openSettings()
        else if (action === "reveal") view.pageModel.revealFolder()
    }
    Accessible.role: Accessible.Grouping

    // Scrolls when the provisional lines run past the pane.
    Flickable {
        anchors.fill: parent
        contentHeight: column.y + column.height + 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        visible: view.state.kind === "progress" || view.state.kind === "banner"
        Column {
            id: column
            x: 24
            y: 16
            width: view.width - 48
            spacing: 12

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
                    onClicked: view.perform(view.state.action)
                }
                ActionButton {
                    objectName: "meeting.transcript.secondAction"
                    visible: (view.state.secondAction || "") !== ""
                    text: view.state.secondActionLabel || ""
                    variant: "secondary"
                    size: "small"
                    onClicked: view.perform(view.state.secondAction)
                }
            }

            // What the live transcript kept during the recording, marked provisional, until the
            // transcript replaces it.
            Column {
                objectName: "meeting.transcript.provisional"
                readonly property var lines: view.pageModel.provisionalLines
                visible: lines.length > 0
                width: column.width
                spacing: 8
                Accessible.role: Accessible.List
                Accessible.name: view.pageModel.provisionalTitle
                Text {
                    width: parent.width
                    text: view.pageModel.provisionalTitle
                    font: Theme.font("headline")
                    color: Theme.colors.textPrimary
                    textFormat: Text.PlainText
                }
                Text {
                    width: parent.width
                    text: view.pageModel.provisionalNote
                    font: Theme.font("caption")
                    color: Theme.colors.textSecondary
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
                Repeater {
                    id: provisionalLines
                    model: parent.lines
                    delegate: Row {
                        id: provisional
                        required property var modelData
                        width: parent ? parent.width : 0
                        spacing: 12
                        Accessible.role: Accessible.ListItem
                        Accessible.name: provisional.modelData.label
                        Text {
                            id: when
                            width: 56
                            text: provisional.modelData.time
                            font: Theme.font("mono")
                            color: Theme.colors.textTertiary
                            textFormat: Text.PlainText
                        }
                        Column {
                            width: provisional.width - when.width - provisional.spacing
                            spacing: 2
                            Text {
                                width: parent.width
                                text: provisional.modelData.speaker
                                font: Theme.font("caption")
                                color: Theme.colors.textSecondary
                                textFormat: Text.PlainText
                            }
                            Text {
                                width: parent.width
                                text: provisional.modelData.text
                                font: Theme.font("body")
                                // Set apart from a transcript's lines: not final yet.
                                color: Theme.colors.textSecondary
                                wrapMode: Text.Wrap
                                textFormat: Text.PlainText
                            }
                        }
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
