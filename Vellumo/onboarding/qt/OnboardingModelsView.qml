import QtQuick
import QtQuick.Layouts
import Vellumo.UI
import Vellumo.Onboarding

// The last screen: one row per model download with its progress, speed and time left, pause
// and resume, errors and blocked state; the screen's message; the usage-analytics switch.
ColumnLayout {
    id: models
    objectName: "onboarding.models"
    spacing: 0
    Accessible.role: Accessible.Grouping
    Accessible.name: Introduction.chrome.title

    // qmllint disable
    // The rows are a C++ list model, which qmllint cannot see through.
    Repeater {
        model: Introduction.downloads
        // qmllint enable
        ModelFileRow {
            id: entry
            // The row's name, icon, file state and error come straight from the model's roles.
            required name
            required iconName
            required fileState
            required error
            required property string rowId
            required property var blockedReason
            required property string paceText
            required property bool canPause
            required property bool isPaused
            required property string pausedText
            objectName: "onboarding.model." + rowId
            Layout.fillWidth: true
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            downloadBlockedReason: entry.blockedReason
            downloadVariant: "secondary"
            canRemove: false
            canDownload: !entry.isPaused
            // Speed and time left with Pause while it runs; what arrived with Resume once paused.
            note: entry.isPaused ? "" : entry.paceText
            statusOverride: entry.isPaused ? entry.pausedText : ""
            extraActionText: entry.isPaused ? Introduction.texts.resume : entry.canPause ? Introduction.texts.pause : ""
            extraActionName: entry.objectName + (entry.isPaused ? ".resume" : ".pause")
            onDownloadRequested: Introduction.download(entry.rowId)
            onExtraActionRequested: entry.isPaused ? Introduction.download(entry.rowId) : Introduction.pause(entry.rowId)
        }
    }
    SettingsNote {
        Layout.fillWidth: true
        Layout.leftMargin: 40
        Layout.rightMargin: 40
        text: Introduction.texts.modelsMessage
    }
    SettingsRow {
        Layout.fillWidth: true
        Layout.leftMargin: 40
        Layout.rightMargin: 40
        Layout.bottomMargin: 20
        title: Introduction.texts.analyticsTitle
        description: Introduction.texts.analyticsDescription
        Switch {
            objectName: "onboarding.analytics.enabled"
            label: Introduction.texts.analyticsTitle
            tone: "counter"
            isOn: Introduction.analyticsEnabled
            onToggled: (isOn) => Introduction.analyticsEnabled = isOn
        }
    }
}
