import QtQuick
import Vellumo.UI
import Vellumo.Drafts

// The follow-up e-mail of a meeting page: written, edited, copied or handed to the mail
// application. The page sets the meeting's folder and id and whether it can be summarised.
Item {
    id: pane
    property string folder: ""
    property string meetingId: ""
    property bool canSummarise: false
    signal summariseRequested()

    readonly property DraftsModel drafts: model
    readonly property string state_: model.emailState

    DraftsModel {
        id: model
        folder: pane.folder
        meetingId: pane.meetingId
        environment: DraftsEnvironment
    }

    function rewrite() {
        if (model.emailEdited) confirmLoader.active = true
        else model.write("email")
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
        DraftWritingView { kind: "email"; title: model.labels.emailWriting }
    }
    Component {
        id: failedView
        DraftFailedView {
            labels: model.labels
            identifier: "meeting.email.action"
            onRetry: model.write("email")
        }
    }
    Component {
        id: notMadeView
        DraftNotMadeView {
            labels: model.labels
            title: model.labels.emailWrite
            identifier: "meeting.email.action"
            onWrite: model.write("email")
        }
    }
    Component {
        id: noSummaryView
        DraftNoSummaryView {
            labels: model.labels
            canSummarise: pane.canSummarise
            identifier: "meeting.email.action"
            onSummarise: pane.summariseRequested()
        }
    }
    Component {
        id: readyLayout
        Item {
            id: ready
            // The fields follow the draft when its subject or text changes, not its flags.
            readonly property string shown: model.emailSubject + "\u0000" + model.emailText
            property bool filling: false
            function fill() {
                subjectField.text = model.emailSubject
                editor.text = model.emailText
            }
            function typed() {
                model.edited("email", subjectField.text, editor.text)
            }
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
                    id: banners
                    width: parent.width
                    labels: model.labels
                    hasOrphanedEdits: model.emailOrphaned
                    isStale: model.emailStale
                    rewriteIdentifier: "meeting.email.rewrite"
                    onRewrite: pane.rewrite()
                    onRestoreOrphan: model.restoreOrphanedEdits("email")
                    onDismissOrphan: model.restoreOriginal("email")
                }
                Banner {
                    objectName: "mailNotice"
                    visible: model.mailNotice.length > 0
                    width: parent.width
                    tone: "info"
                    title: model.mailNotice
                    hasDismiss: true
                    onDismissed: model.dismissMailNotice()
                }
                WrappingRow {
                    id: actions
                    width: parent.width
                    spacing: 8
                    ActionButton {
                        objectName: "meeting.email.openInMail"
                        text: model.labels.openInMail
                        variant: "primary"
                        size: "medium"
                        onClicked: model.openInMail()
                    }
                    DraftCopyButton {
                        objectName: "meeting.email.copy"
                        title: model.labels.emailCopy
                        copiedLabel: model.labels.copied
                        copy: function() { return model.copyEmail() }
                    }
                    ActionButton {
                        objectName: "meeting.email.restore"
                        visible: model.emailEdited
                        text: model.labels.restoreOriginal
                        variant: "secondary"
                        size: "medium"
                        onClicked: model.restoreOriginal("email")
                    }
                }
                InputField {
                    id: subjectField
                    objectName: "meeting.email.subject"
                    width: parent.width
                    label: model.labels.emailSubject
                    placeholder: model.labels.emailSubject
                    isDisabled: model.emailOrphaned
                    onTextChanged: ready.typed()
                }
                DraftTextEditor {
                    id: editor
                    identifier: "meeting.email.body"
                    label: model.labels.emailBody
                    width: parent.width
                    height: Math.max(120, stack.height - y)
                    isDisabled: model.emailOrphaned
                    onTextChanged: ready.typed()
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
                model.write("email")
            }
            onCancelled: confirmLoader.active = false
        }
    }
}
