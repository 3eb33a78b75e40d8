import QtQuick
import Vellumo.UI

// The backdrop a floating frame sits on: the theme's canvas gradient over the whole area
// (drawn top to bottom) and the content inset by `padding` on every side. The frame inside
// binds its `canvasInset` to this one's.
Rectangle {
    id: canvas
    property real padding: 24
    readonly property real canvasInset: padding
    default property alias content: holder.data
    readonly property var stops: Theme.colors.canvasStops

    gradient: Gradient {
        GradientStop { position: 0; color: canvas.stops.length > 0 ? canvas.stops[0].color : Theme.colors.canvasFlat }
        GradientStop { position: 1; color: canvas.stops.length > 0 ? canvas.stops[canvas.stops.length - 1].color : Theme.colors.canvasFlat }
    }
    Item {
        id: holder
        anchors.fill: parent
        anchors.margins: canvas.padding
    }
}
