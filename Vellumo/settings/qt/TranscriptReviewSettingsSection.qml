import QtQuick
import Vellumo.UI
import Vellumo.Settings

SettingsPane {
    id: pane
    heading: SettingsPage.transcription.reviewHeading
    identifier: "settings.section.transcriptReview"

    SettingsSwitchRow {
        width: pane.width
        title: SettingsPage.transcription.reviewTitle
        description: SettingsPage.transcription.reviewDescription
        value: SettingsPage.transcription.review
        switchName: "settings.review"
        onSwitched: on => SettingsPage.setBound("llmCorrectionEnabled", on)
    }
}
