import QtQuick
import QtQuick.Window
import Vellumo.UI

Window {
    id: window
    title: "Vellumo"
    visible: false
    minimumWidth: Theme.spacing.windowMinWidth
    minimumHeight: Theme.spacing.windowMinHeight
    color: Theme.colors.canvasFlat

    // The screens the root view shows; the composition root (or a test) fills them in.
    property Component meetingsPane: null
    property Component peoplePane: null
    property Component groupsPane: null
    property Component settingsPane: null
    property Component recorderPane: null
    property Component sidebarRecorder: null
    property Component askFace: null
    property Component introduction: null
    // What the Ask pill reports: {kind, question, elapsedSeconds, isSlow, count}; none shows it idle.
    property var askPill: null
    // The root view once loaded (a RootView; the linter cannot see through the Loader).
    readonly property var rootView: content.item

    // The paper canvas: the theme's stops along the window's diagonal, from the top-leading
    // corner to the bottom-trailing one.
    Item {
        objectName: "canvas"
        anchors.fill: parent
        clip: true
        Rectangle {
            id: paperSheet
            readonly property real diagonal: Math.sqrt(window.width * window.width + window.height * window.height)
            width: diagonal
            height: diagonal
            anchors.centerIn: parent
            rotation: Math.atan2(window.height, window.width) * 180 / Math.PI - 90
            readonly property var stops: Theme.colors.canvasStops
            function stop(index) { return stops[Math.max(0, Math.min(index, stops.length - 1))] }
            gradient: Gradient {
                GradientStop { position: 0; color: paperSheet.stop(0).color }
                GradientStop { position: paperSheet.stops.length > 2 ? paperSheet.stop(1).location : 0.5; color: paperSheet.stop(1).color }
                GradientStop { position: 1; color: paperSheet.stop(2).color }
            }
        }
    }

    // The screens come a moment after the window, so it shows as soon as it exists.
    Loader {
        id: content
        objectName: "rootLoader"
        anchors.fill: parent
        asynchronous: true
        focus: true
        source: "RootView.qml"
        onLoaded: {
            const view = item
            view.meetingsPane = Qt.binding(() => window.meetingsPane)
            view.peoplePane = Qt.binding(() => window.peoplePane)
            view.groupsPane = Qt.binding(() => window.groupsPane)
            view.settingsPane = Qt.binding(() => window.settingsPane)
            view.recorderPane = Qt.binding(() => window.recorderPane)
            view.sidebarRecorder = Qt.binding(() => window.sidebarRecorder)
            view.askFace = Qt.binding(() => window.askFace)
            view.introduction = Qt.binding(() => window.introduction)
            view.askPill = Qt.binding(() => window.askPill)
        }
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

    // Ask: open or close the panel, start a new question, close it again.
    Shortcut {
        sequence: "Ctrl+0"
        onActivated: if (window.rootView) window.rootView.toggleAsk()
    }
    Shortcut {
        sequence: "Ctrl+N"
        onActivated: if (window.rootView) window.rootView.newAskQuestion()
    }
    Shortcut {
        sequence: "Escape"
        enabled: window.rootView !== null && window.rootView.isAskOpen
        onActivated: window.rootView.closeAsk()
    }
    Shortcut {
        sequence: "Ctrl+,"
        enabled: window.rootView !== null && !window.rootView.showsIntroduction
        onActivated: window.rootView.openSettings()
    }
    Shortcut {
        sequence: "F1"
        onActivated: if (window.rootView) window.rootView.showAbout()
    }
    // Qt registers StandardKey at run time, so the tools' type tables do not list it.
    Shortcut {
        sequences: [StandardKey.Quit] // qmllint disable unqualified
        context: Qt.ApplicationShortcut
        onActivated: if (window.rootView) window.rootView.quit(); else Qt.quit()
    }
    Shortcut {
        sequences: [StandardKey.Close] // qmllint disable unqualified
        onActivated: window.close()
    }
}
