import QtQuick
import Vellumo.UI
import Vellumo.Settings

SettingsPane {
    id: pane
    heading: pane.storage.title
    identifier: "settings.section.storage"
    readonly property StorageSettingsViewModel storage: SettingsPage.storage

    SettingsRow {
        width: pane.width
        visible: pane.storage.folderFailed
        title: pane.storage.folderTitle
        description: pane.storage.folderRemediation
        badge: Component { StatusIndicator { status: "failed"; display: "dot" } }
    }
    SettingsRow {
        width: pane.width
        title: pane.storage.locationTitle
        description: pane.storage.location
        ActionButton {
            text: pane.storage.revealText
            variant: "secondary"
            size: "small"
            Accessible.description: pane.storage.revealHelp
            onClicked: SettingsPage.revealRecordings()
        }
    }
    SettingsRow {
        width: pane.width
        visible: pane.storage.count !== ""
        objectName: "settings.storage.count"
        title: pane.storage.recordingsTitle
        description: pane.storage.count
    }
    SettingsRow {
        width: pane.width
        visible: pane.storage.showsDelete
        title: pane.storage.deleteAllTitle
        description: pane.storage.deleteDescription
        ActionButton {
            objectName: "settings.delete-all"
            text: pane.storage.deleteAllAction
            variant: "destructive"
            size: "small"
            isDisabled: !pane.storage.canDelete
            onClicked: SettingsPage.askDeleteAll()
        }
    }
}
