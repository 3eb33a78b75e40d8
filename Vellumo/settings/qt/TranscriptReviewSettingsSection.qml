import QtQuick
import Vellumo.UI
import Vellumo.Settings

SettingsPane {
    id: pane
    heading: SettingsPage.texts.review
    identifier: "settings.section.transcriptReview"

    SettingsSwitchRow {
        width: pane.width
        title: SettingsPage.texts.reviewTitle
        description: SettingsPage.texts.reviewDescription
        value: SettingsPage.page.review.on
        switchName: "settings.review"
        onSwitched: on => SettingsPage.setBound("llmCorrectionEnabled", on)
    }
}
