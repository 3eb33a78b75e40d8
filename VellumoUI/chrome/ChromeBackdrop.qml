import QtQuick
import Vellumo.UI

// The main window's backdrop: the opaque fill that stands in for the sidebar material,
// following whether the window is active, with the window's content laid over it edge to
// edge at every size.
Rectangle {
    id: backdrop
    // The window's active state; a host without a window may set it.
    property bool windowActive: Window.active
    default property alias content: holder.data

    color: Theme.colors[Chrome.backdropFillRole(windowActive)]

    Item {
        id: holder
        objectName: "backdropContent"
        anchors.fill: parent
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i) {
                children[i].x = 0
                children[i].y = 0
                children[i].width = Qt.binding(() => holder.width)
                children[i].height = Qt.binding(() => holder.height)
            }
        }
    }
}
