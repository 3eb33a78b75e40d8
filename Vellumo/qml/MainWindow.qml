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

    // The backdrop the side columns show through: the sidebar material, following whether the
    // window is active, with the screens laid over it edge to edge. They come a moment after
    // the window, so it shows as soon as it exists.
    ChromeBackdrop {
        objectName: "backdrop"
        anchors.fill: parent

        Loader {
            id: content
            objectName: "rootLoader"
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
