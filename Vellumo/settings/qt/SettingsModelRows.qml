pragma ComponentBehavior: Bound
import QtQuick
import Vellumo.UI
import Vellumo.Settings

// The model downloads a pane's switches need: one file row each, with its speed and time
// left and Pause while it runs, what arrived and Resume once paused, and the failure with
// the row's own button to try again.
Column {
    id: list
    // The pane's list model of rows, and the prefix of their identifiers.
    property var rows
    property string identifier: ""
    property string heading: ""
    spacing: 0
    Accessible.role: Accessible.List
    Accessible.name: heading

    // qmllint disable
    // The rows are a C++ list model, which qmllint cannot see through.
    Repeater {
        model: list.rows
        // qmllint enable
        ModelFileRow {
            id: entry
            // The row's name, icon, file state and error come straight from the model's roles.
            required name
            required iconName
            required fileState
            required error
            required property string rowId
            required property string paceText
            required property string pausedText
            required property bool canPause
            required property bool isPaused
            objectName: list.identifier + "." + entry.rowId
            width: list.width
            downloadVariant: "secondary"
            canRemove: false
            canDownload: !entry.isPaused
            note: entry.isPaused ? "" : entry.paceText
            statusOverride: entry.isPaused ? entry.pausedText : ""
            extraActionText: entry.isPaused ? SettingsPage.resumeText
                                            : entry.canPause ? SettingsPage.pauseText : ""
            extraActionName: entry.objectName + (entry.isPaused ? ".resume" : ".pause")
            onDownloadRequested: SettingsPage.downloadModel(entry.rowId)
            onExtraActionRequested: entry.isPaused ? SettingsPage.resumeModel(entry.rowId) : SettingsPage.pauseModel(entry.rowId)
        }
    }
}
