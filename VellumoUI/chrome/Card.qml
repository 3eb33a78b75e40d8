import QtQuick
import Vellumo.UI

// The rounded container around a block of content: a fill and border by tone, a resting
// shadow, the content clipped to the shape, and a slight lift while it is dragged.
Item {
    id: card
    property string tone: "surface"  // surface, tint, amber, accent, counter, glass
    property string shadow: "none"   // none, tile, card, raised
    property real radius: 6
    property real padding: 12
    property bool isDragging: false
    default property alias content: holder.data

    readonly property bool dark: Theme.appearance === "dark"
    readonly property bool opaqueGlass: Theme.glassLevel >= 1 || Theme.increasedContrast
    readonly property real glassTintLevel: Theme.increasedContrast ? 1 : Math.max(0, Math.min(1, Theme.glassLevel))
    readonly property color fill: {
        const c = Theme.colors
        switch (tone) {
        case "tint": return c.bgTint
        case "amber": return c.highlightTint
        case "accent": return c.accentTint
        case "counter": return c.counterTint
        case "glass":
            if (opaqueGlass) return dark ? Qt.rgba(48 / 255, 48 / 255, 50 / 255, 1) : "white"
            // No translucent material here: the tint over the window behind stands for it.
            return dark ? Qt.rgba(48 / 255, 48 / 255, 50 / 255, 0.64 + 0.32 * glassTintLevel)
                        : Qt.rgba(1, 1, 1, 0.68 + 0.30 * glassTintLevel)
        default: return c.bgSurface
        }
    }
    readonly property color borderColor: tone === "surface" ? Theme.colors.borderHairline
                                        : (tone === "glass" ? Theme.glass.stroke : "transparent")
    readonly property var restingShadow: {
        const e = Theme.elevation
        switch (shadow) {
        case "tile": return e.tile
        case "card": return e.card
        case "raised": return e.raised
        default: return e.none
        }
    }
    readonly property var currentShadow: isDragging ? Theme.elevation.drag : restingShadow

    implicitWidth: holder.childrenRect.width + 2 * padding
    implicitHeight: holder.childrenRect.height + 2 * padding
    scale: isDragging ? 1.02 : 1
    Behavior on scale {
        NumberAnimation {
            duration: Theme.motion.fast.duration
            easing.type: Theme.motion.fast.linear ? Easing.Linear : Easing.Bezier
            easing.bezierCurve: Theme.motion.fast.bezier
        }
    }

    SoftShadow {
        objectName: "shadow"
        anchors.fill: parent
        spec: card.currentShadow
        cornerRadius: card.radius
    }
    Rectangle {
        objectName: "fill"
        anchors.fill: parent
        radius: card.radius
        color: card.fill
        clip: true
        Item {
            id: holder
            anchors.fill: parent
            anchors.margins: card.padding
        }
    }
    Rectangle {
        objectName: "border"
        anchors.fill: parent
        radius: card.radius
        color: "transparent"
        border.width: card.borderColor.a > 0 ? 1 : 0
        border.color: card.borderColor
    }
}
