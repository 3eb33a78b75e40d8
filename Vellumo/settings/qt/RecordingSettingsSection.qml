import QtQuick
import Vellumo.UI
import Vellumo.Settings

SettingsPane {
    id: pane
    heading: SettingsPage.texts.recording
    identifier: "settings.section.recording"
    readonly property var recording: SettingsPage.page.recording

    SettingsSwitchRow {
        width: pane.width
        title: SettingsPage.texts.automaticRecording
        description: SettingsPage.texts.automaticRecordingDescription
        value: pane.recording.automatic
        switchName: "settings.automaticRecording"
        onSwitched: on => SettingsPage.setAutomaticRecording(on)
    }
    SettingsRow {
        width: pane.width
        title: SettingsPage.texts.microphone
        description: SettingsPage.texts.microphoneDescription
        Select {
            objectName: "settings.microphone"
            accessibilityLabel: SettingsPage.texts.microphone
            options: pane.recording.microphoneOptions
            selection: pane.recording.microphone
            onActivated: value => SettingsPage.setMicrophone(value)
        }
    }
}
