import QtQuick
import Vellumo.UI
import Vellumo.Settings

SettingsPane {
    id: pane
    heading: SettingsPage.texts.storage
    identifier: "settings.section.storage"
    readonly property var storage: SettingsPage.page.storage || ({})

    SettingsRow {
        width: pane.width
        visible: pane.storage.folderFailed === true
        title: SettingsPage.texts.storageFolder
        description: pane.storage.folderRemediation || ""
        badge: Component { StatusIndicator { status: "failed"; display: "dot" } }
    }
    SettingsRow {
        width: pane.width
        title: SettingsPage.texts.storageLocation
        description: pane.storage.location || ""
        ActionButton {
            text: SettingsPage.texts.reveal
            variant: "secondary"
            size: "small"
            Accessible.description: SettingsPage.texts.revealHelp
            onClicked: SettingsPage.revealRecordings()
        }
    }
    SettingsRow {
        width: pane.width
        visible: (pane.storage.count || "") !== ""
        objectName: "settings.storage.count"
        title: SettingsPage.texts.storageRecordings
        description: pane.storage.count || ""
    }
    SettingsRow {
        width: pane.width
        visible: pane.storage.showsDelete === true
        title: SettingsPage.texts.storageDeleteAll
        description: pane.storage.deleteDescription || ""
        ActionButton {
            objectName: "settings.delete-all"
            text: SettingsPage.texts.storageDeleteAllAction
            variant: "destructive"
            size: "small"
            isDisabled: pane.storage.canDelete !== true
            onClicked: SettingsPage.askDeleteAll()
        }
    }
}
