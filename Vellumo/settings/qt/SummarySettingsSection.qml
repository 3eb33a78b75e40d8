import QtQuick
import Vellumo.UI
import Vellumo.Settings

SettingsPane {
    id: pane
    heading: pane.summary.title
    identifier: "settings.section.summaryAndAsk"
    Accessible.name: pane.summary.accessibleTitle
    readonly property SummarySettingsViewModel summary: SettingsPage.summary

    SettingsSwitchRow {
        width: pane.width
        title: pane.summary.summariesTitle
        description: pane.summary.summariesDescription
        value: pane.summary.automatic
        switchName: "settings.summaries"
        onSwitched: on => SettingsPage.setBound("automaticSummary", on)
    }
    SettingsSwitchRow {
        width: pane.width
        title: pane.summary.shareDraftsTitle
        description: pane.summary.shareDraftsDescription
        value: pane.summary.shareDrafts
        switchName: "settings.shareDrafts"
        onSwitched: on => SettingsPage.setBound("shareDraftsAfterSummary", on)
    }
    SettingsSwitchRow {
        width: pane.width
        title: pane.summary.semanticIndexTitle
        description: pane.summary.semanticIndexDescription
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
        heading: pane.summary.title
    }
}
