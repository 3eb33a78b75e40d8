import QtQuick
import Vellumo.UI
import Vellumo.Settings

SettingsPane {
    id: pane
    heading: SettingsPage.texts.general
    identifier: "settings.section.general"
    readonly property var general: SettingsPage.page.general

    SettingsSwitchRow {
        width: pane.width
        title: SettingsPage.texts.launchAtLogin
        description: pane.general.launchDescription
        value: pane.general.launchAtLogin
        switchName: "settings.launchAtLogin"
        onSwitched: on => SettingsPage.setLaunchAtLogin(on)
    }
    SettingsRow {
        width: pane.width
        visible: pane.general.pendingApproval
        title: SettingsPage.texts.loginItemsAction
        ActionButton {
            text: SettingsPage.texts.loginItemsAction
            variant: "secondary"
            size: "small"
            Accessible.description: SettingsPage.texts.loginItemsHelp
            onClicked: SettingsPage.openSystemSettings("loginItems")
        }
    }
    SettingsSwitchRow {
        width: pane.width
        title: SettingsPage.texts.batteryPause
        description: SettingsPage.texts.batteryPauseDescription
        value: pane.general.batteryPause
        switchName: "settings.batteryPause"
        onSwitched: on => SettingsPage.setBound("llmCorrectionRequiresPower", on)
    }
}
