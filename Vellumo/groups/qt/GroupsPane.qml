import QtQuick
import QtQuick.Controls.Basic as Basic
import Vellumo.UI
import Vellumo.Groups

// The Groups destination: the page header over the scrolling groups editor.
Rectangle {
    id: pane
    objectName: "groups.pane"
    color: Theme.colors.bgSurface
    Accessible.role: Accessible.Pane
    Accessible.name: Groups.texts.title

    PageHeader {
        id: header
        x: 24
        y: 24
        width: parent.width - 48
        title: Groups.texts.title
        bottomPadding: 20
    }
    Basic.ScrollView {
        id: scroll
        anchors { top: header.bottom; topMargin: 16; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentWidth: availableWidth
        MeetingGroupsSection {
            x: 24
            width: Math.min(680, scroll.availableWidth - 48)
        }
    }

    // The confirmation of a deletion, over the whole pane while one waits.
    Loader {
        anchors.fill: parent
        active: Groups.hasPendingDeletion
        sourceComponent: ConfirmDialog {
            objectName: "groups.delete.dialog"
            title: Groups.deletionDialog.title || ""
            body: Groups.deletionDialog.body || ""
            confirmLabel: Groups.deletionDialog.confirm || ""
            cancelLabel: Groups.deletionDialog.cancel || ""
            isDestructive: true
            onConfirmed: Groups.confirmDeletion()
            onCancelled: Groups.cancelDeletion()
        }
    }
}
