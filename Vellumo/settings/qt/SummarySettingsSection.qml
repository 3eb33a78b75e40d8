import QtQuick
import Vellumo.UI
import Vellumo.Settings

SettingsPane {
    id: pane
    heading: SettingsPage.texts.summary
    identifier: "settings.section.summaryAndAsk"
    Accessible.name: SettingsPage.texts.summaryA11y
    readonly property var summary: SettingsPage.page.summary

    SettingsSwitchRow {
        width: pane.width
        title: SettingsPage.texts.summaries
        description: SettingsPage.texts.summariesDescription
        value: pane.summary.automatic
        switchName: "settings.summaries"
        onSwitched: on => SettingsPage.setBound("automaticSummary", on)
    }
    SettingsSwitchRow {
        width: pane.width
        title: SettingsPage.texts.shareDrafts
        description: SettingsPage.texts.shareDraftsDescription
        value: pane.summary.shareDrafts
        switchName: "settings.shareDrafts"
        onSwitched: on => SettingsPage.setBound("shareDraftsAfterSummary", on)
    }
    SettingsSwitchRow {
        width: pane.width
        title: SettingsPage.texts.semanticIndex
        description: SettingsPage.texts.semanticIndexDescription
        value: pane.summary.semanticIndex
        switchName: "settings.semanticIndex"
        onSwitched: on => SettingsPage.setBound("semanticIndexEnabled", on)
    }
    SettingsModelRows {
        width: pane.width
        // qmllint disable
        // A C++ list model, which qmllint cannot see through.
        rows: SettingsPage.summaryModels
        // qmllint enable
        identifier: "settings.models.summary"
        heading: SettingsPage.texts.summary
    }
}
