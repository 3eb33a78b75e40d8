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
        ColumnLayout {
            id: entry
            required property string rowId
            required property string name
            required property string iconName
            required property var fileState
            required property string error
            required property var blockedReason
            required property string paceText
            required property bool canPause
            required property bool isPaused
            required property string pausedText
            objectName: "onboarding.model." + rowId
            Layout.fillWidth: true
            Layout.leftMargin: 40
            Layout.rightMargin: 40
            spacing: 0
            Accessible.role: Accessible.Grouping
            Accessible.name: name

            ModelFileRow {
                id: fileRow
                Layout.fillWidth: true
                name: entry.name
                iconName: entry.iconName
                fileState: entry.fileState
                error: entry.error
                downloadBlockedReason: entry.blockedReason
                downloadVariant: "secondary"
                canRemove: false
                canDownload: !entry.isPaused
                onDownloadRequested: Introduction.download(entry.rowId)
            }
            // Speed, time left and pause while it runs; resume once paused.
            RowLayout {
                visible: entry.canPause || entry.isPaused
                Layout.fillWidth: true
                Layout.leftMargin: 50
                Layout.topMargin: -8
                Layout.bottomMargin: 12
                spacing: 12
                Text {
                    objectName: "onboarding.model." + entry.rowId + ".pace"
                    text: entry.isPaused ? entry.pausedText : entry.paceText
                    font: Theme.font("caption")
                    color: Theme.colors.textSecondary
                    Layout.fillWidth: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                ActionButton {
                    objectName: "onboarding.model." + entry.rowId + (entry.isPaused ? ".resume" : ".pause")
                    variant: "secondary"
                    size: "small"
                    text: entry.isPaused ? Introduction.texts.resume : Introduction.texts.pause
                    onClicked: entry.isPaused ? Introduction.download(entry.rowId) : Introduction.pause(entry.rowId)
                }
            }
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
            Accessible.description: isOn ? "1" : "0"
            onToggled: (isOn) => Introduction.analyticsEnabled = isOn
        }
    }
}
