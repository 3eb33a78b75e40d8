import QtQuick
import Vellumo.UI
import Vellumo.Drafts

// The chat minutes of a meeting page: written, edited, and copied for Slack, for Teams or as
// Markdown. The page sets the meeting's folder and id and whether it can be summarised.
Item {
    id: pane
    property string folder: ""
    property string meetingId: ""
    property bool canSummarise: false
    signal summariseRequested()

    readonly property DraftsModel drafts: model
    readonly property string state_: model.minutesState

    DraftsModel {
        id: model
        folder: pane.folder
        meetingId: pane.meetingId
        environment: DraftsEnvironment
    }

    function rewrite() {
        if (model.minutesEdited) confirmLoader.active = true
        else model.write("minutes")
    }

    Loader {
        id: body
        anchors.fill: parent
        sourceComponent: {
            switch (pane.state_) {
            case "ready": return readyLayout
            case "writing": return writingView
            case "failed": return failedView
            case "noSummary": return noSummaryView
            default: return notMadeView
            }
        }
        // Entering or leaving the writing state fades the new content in; other changes
        // of state are not animated.
        property bool wasWriting: false
        onLoaded: {
            const isWriting = pane.state_ === "writing"
            if (isWriting !== wasWriting) {
                fade.target = item
                fade.restart()
            }
            wasWriting = isWriting
        }
        NumberAnimation {
            id: fade
            property: "opacity"
            from: 0
            to: 1
            duration: Theme.motion.fast.duration
            easing.type: Theme.motion.fast.linear ? Easing.Linear : Easing.Bezier
            easing.bezierCurve: Theme.motion.fast.bezier
        }
    }

    Component {
        id: writingView
        DraftWritingView { kind: "minutes"; title: model.labels.minutesWriting }
    }
    Component {
        id: failedView
        DraftFailedView {
            labels: model.labels
            identifier: "meeting.minutes.action"
            onRetry: model.write("minutes")
        }
    }
    Component {
        id: notMadeView
        DraftNotMadeView {
            labels: model.labels
            title: model.labels.minutesWrite
            identifier: "meeting.minutes.action"
            onWrite: model.write("minutes")
        }
    }
    Component {
        id: noSummaryView
        DraftNoSummaryView {
            labels: model.labels
            canSummarise: pane.canSummarise
            identifier: "meeting.minutes.action"
            onSummarise: pane.summariseRequested()
        }
    }
    Component {
        id: readyLayout
        Item {
            id: ready
            // The editor follows the minutes when their text changes, not their flags.
            readonly property string shown: model.minutesText
            function fill() { editor.text = model.minutesText }
            onShownChanged: fill()
            Component.onCompleted: fill()

            Column {
                id: stack
                x: 24
                y: 20
                width: ready.width - 48
                height: ready.height - 44
                spacing: 12

                DraftBanners {
                    width: parent.width
                    labels: model.labels
                    hasOrphanedEdits: model.minutesOrphaned
                    isStale: model.minutesStale
                    rewriteIdentifier: "meeting.minutes.rewrite"
                    onRewrite: pane.rewrite()
                    onRestoreOrphan: model.restoreOrphanedEdits("minutes")
                    onDismissOrphan: model.restoreOriginal("minutes")
                }
                WrappingRow {
                    width: parent.width
                    spacing: 8
                    DraftCopyButton {
                        objectName: "meeting.minutes.copySlack"
                        title: model.labels.copySlack
                        copiedLabel: model.labels.copied
                        isPrimary: true
                        copy: function() { return model.copyMinutes("slack") }
                    }
                    DraftCopyButton {
                        objectName: "meeting.minutes.copyTeams"
                        title: model.labels.copyTeams
                        copiedLabel: model.labels.copied
                        copy: function() { return model.copyMinutes("teams") }
                    }
                    DraftCopyButton {
                        objectName: "meeting.minutes.copyMarkdown"
                        title: model.labels.copyMarkdown
                        copiedLabel: model.labels.copied
                        copy: function() { return model.copyMinutes("markdown") }
                    }
                    ActionButton {
                        objectName: "meeting.minutes.restore"
                        visible: model.minutesEdited
                        text: model.labels.restoreOriginal
                        variant: "secondary"
                        size: "medium"
                        onClicked: model.restoreOriginal("minutes")
                    }
                }
                DraftTextEditor {
                    id: editor
                    identifier: "meeting.minutes.body"
                    label: model.labels.minutesBody
                    width: parent.width
                    height: Math.max(120, stack.height - y)
                    isDisabled: model.minutesOrphaned
                    onTextChanged: model.edited("minutes", "", editor.text)
                }
            }
        }
    }

    Loader {
        id: confirmLoader
        anchors.fill: parent
        active: false
        sourceComponent: ConfirmDialog {
            objectName: "rewriteConfirm"
            title: model.labels.rewriteConfirmTitle
            confirmLabel: model.labels.rewriteConfirmAction
            cancelLabel: model.labels.cancel
            isDestructive: true
            onConfirmed: {
                confirmLoader.active = false
                model.write("minutes")
            }
            onCancelled: confirmLoader.active = false
        }
    }
}
