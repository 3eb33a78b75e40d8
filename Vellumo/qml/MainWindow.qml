import QtQuick
import QtQuick.Window


Window {
    id: window
    title: "Vellumo"
    visible: false
    minimumWidth: 900
    minimumHeight: 600
    color: palette.window

    Shortcut {
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: Qt.quit()
    }
    Shortcut {
        sequence: StandardKey.Close
        onActivated: window.close()
    }
}
