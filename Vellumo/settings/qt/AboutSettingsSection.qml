import QtQuick
import Vellumo.UI
import Vellumo.Settings

SettingsPane {
    id: pane
    heading: SettingsPage.texts.about
    identifier: "settings.section.about"

    SettingsRow {
        id: versionRow
        objectName: "settings.version"
        width: pane.width
        title: SettingsPage.texts.version
        description: SettingsPage.page.about.version
        // The whole row takes the clicks; five reveal the model roster.
        MouseArea {
            parent: versionRow
            anchors.fill: parent
            onClicked: SettingsPage.clickVersion()
        }
    }
}
