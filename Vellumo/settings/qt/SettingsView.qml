import QtQuick
import QtQuick.Controls.Basic as Basic
import Vellumo.UI
import Vellumo.Settings

// The settings area: the problem banner over one scrolling page of the ten panes, and the
// dialogs that open over it (the model roster, the Helper confirmation, delete-all).
Rectangle {
    id: view
    objectName: "settings.pane"
    color: Theme.colors.bgSurface
    Accessible.role: Accessible.Pane
    Accessible.name: SettingsPage.texts.page

    Component.onCompleted: SettingsPage.shown()
    Component.onDestruction: SettingsPage.hidden()

    Item {
        id: bannerBox
        objectName: "settings.problem"
        visible: SettingsPage.page.banner !== ""
        x: 20
        y: visible ? 20 : 0
        width: view.width - 40
        height: visible ? banner.implicitHeight : 0
        Banner {
            id: banner
            width: parent.width
            tone: "error"
            title: SettingsPage.page.banner
        }
    }
    Basic.ScrollView {
        id: scroll
        anchors { top: bannerBox.bottom; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentWidth: availableWidth
        Basic.ScrollBar.vertical.policy: Basic.ScrollBar.AlwaysOn
        Column {
            id: panes
            x: 24
            y: 24
            width: Math.min(720, scroll.availableWidth - 48)
            spacing: 16
            bottomPadding: 48
            GeneralSettingsSection { width: panes.width }
            RecordingSettingsSection { width: panes.width }
            TranscriptionSettingsSection { width: panes.width }
            TranscriptReviewSettingsSection { width: panes.width }
            McpSettingsSection { width: panes.width }
            SummarySettingsSection { width: panes.width }
            HelperSettingsSection { width: panes.width }
            PrivacySettingsSection { width: panes.width }
            StorageSettingsSection { width: panes.width }
            AboutSettingsSection { width: panes.width }
        }
    }

    Loader {
        anchors.fill: parent
        active: SettingsPage.isShowingModels
        sourceComponent: ModelRosterDialog {}
    }
    Loader {
        anchors.fill: parent
        active: SettingsPage.page.privacyRequest !== undefined && SettingsPage.page.privacyRequest !== null
        sourceComponent: ConfirmDialog {
            objectName: "settings.helper.privacy.dialog"
            title: SettingsPage.page.privacyRequest.title
            body: SettingsPage.page.privacyRequest.body
            confirmLabel: SettingsPage.page.privacyRequest.confirm
            cancelLabel: SettingsPage.texts.helperCancel
            onConfirmed: SettingsPage.confirmPrivacy()
            onCancelled: SettingsPage.closePrivacy()
        }
    }
    Loader {
        anchors.fill: parent
        active: SettingsPage.isConfirmingDelete
        sourceComponent: ConfirmDialog {
            objectName: "settings.delete-all.dialog"
            title: SettingsPage.page.storage.confirmTitle
            body: SettingsPage.page.storage.confirmBody
            confirmLabel: SettingsPage.page.storage.confirmAction
            cancelLabel: SettingsPage.texts.cancel
            isDestructive: true
            onConfirmed: SettingsPage.confirmDeleteAll()
            onCancelled: SettingsPage.cancelDeleteAll()
        }
    }
    // Where to look when no desktop settings program could be started.
    Loader {
        anchors.fill: parent
        active: SettingsPage.notice !== ""
        sourceComponent: ConfirmDialog {
            objectName: "settings.notice"
            title: SettingsPage.notice
            confirmLabel: SettingsPage.texts.rosterDone
            cancelLabel: SettingsPage.texts.cancel
            onConfirmed: SettingsPage.dismissNotice()
            onCancelled: SettingsPage.dismissNotice()
        }
    }
}
