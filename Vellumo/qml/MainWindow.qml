import QtQuick
import QtQuick.Window
import Vellumo.UI
import Vellumo.Live

Window {
    id: window
    title: "Vellumo"
    visible: false
    minimumWidth: Theme.spacing.windowMinWidth
    minimumHeight: Theme.spacing.windowMinHeight
    color: Theme.colors.canvasFlat

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Vertical
            GradientStop { position: 0; color: Theme.colors.canvasStops[0].color }
            GradientStop { position: 1; color: Theme.colors.canvasStops[Theme.colors.canvasStops.length - 1].color }
        }
    }

    // The meeting being recorded, while it has a live transcript.
    LiveTranscriptView {
        anchors.fill: parent
        visible: LiveTranscript.session.length > 0
    }

    // Speaks what the controls announce (a copy, for example).
    Text {
        id: announcement
        visible: false
        Accessible.role: Accessible.StatusBar
        Accessible.name: text
        Connections {
            target: Clipboard
            function onAnnounced(text) { announcement.text = text }
        }
    }

    // Qt registers StandardKey at run time, so the tools' type tables do not list it.
    Shortcut {
        sequences: [StandardKey.Quit] // qmllint disable unqualified
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
    Shortcut {
        sequences: [StandardKey.Close] // qmllint disable unqualified
        onActivated: window.close()
    }
}
