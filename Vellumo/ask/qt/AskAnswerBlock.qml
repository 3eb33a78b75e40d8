import QtQuick

// The answer side of a turn: a marker on the left, centred 3.85 pt above the first baseline of
// the content beside it, 12 pt away.
Item {
    id: block
    property Component marker: null
    default property alias content: holder.data
    // Where the content's first line sits, from its top.
    property real firstBaseline: 14

    implicitHeight: Math.max(holder.childrenRect.height, markerLoader.y + markerLoader.height)
    Loader {
        id: markerLoader
        sourceComponent: block.marker
        y: Math.max(0, block.firstBaseline - 3.85 - height / 2)
    }
    Item {
        id: holder
        x: markerLoader.width + 12
        width: block.width - x
        height: childrenRect.height
    }
}
