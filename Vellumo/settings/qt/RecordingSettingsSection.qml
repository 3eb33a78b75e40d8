import QtQuick
import Vellumo.UI
import Vellumo.Settings

SettingsPane {
    id: pane
    heading: pane.recording.title
    identifier: "settings.section.recording"
    readonly property RecordingSettingsViewModel recording: SettingsPage.recording

    SettingsSwitchRow {
        width: pane.width
        title: pane.recording.automaticTitle
        description: pane.recording.automaticDescription
        value: pane.recording.automatic
        switchName: "settings.automaticRecording"
        onSwitched: on => SettingsPage.setAutomaticRecording(on)
    }
    SettingsRow {
        width: pane.width
        title: pane.recording.microphoneTitle
        description: pane.recording.microphoneDescription
        Select {
            objectName: "settings.microphone"
            accessibilityLabel: pane.recording.microphoneTitle
            options: pane.recording.microphoneOptions
            selection: pane.recording.microphone
            onActivated: value => SettingsPage.setMicrophone(value)
        }
    }
}
