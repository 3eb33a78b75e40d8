import QtQuick
import Qt5Compat.GraphicalEffects
import Vellumo.UI

// Placeholder content that shimmers while it loads: shown at 55 % opacity with a brighter
// band sweeping across it from the leading to the trailing edge every 1.8 s. Inactive,
// or with reduced motion, the content is shown as it is. Drawn by the software renderer, which
// has no shaders to mask with, the content breathes between 55 % and full opacity instead.
Item {
    id: shimmer
    property bool isActive: false
    default property alias content: holder.data
    readonly property bool sweeps: isActive && !Theme.reduceMotion
    readonly property bool masks: GraphicsInfo.api !== GraphicsInfo.Software
    property real phase // 0 until the sweep runs
    readonly property real bandWidth: Theme.shimmerBandWidth(width)
    readonly property real bandOffset: Theme.shimmerBandOffset(phase, width)

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        objectName: "content"
        anchors.fill: parent
        visible: !shimmer.sweeps || !shimmer.masks
        opacity: shimmer.sweeps && !shimmer.masks ? 0.55 + 0.45 * Math.sin(Math.PI * shimmer.phase) : 1
    }
    Item {
        id: mask
        objectName: "mask"
        anchors.fill: parent
        visible: false
        Rectangle { anchors.fill: parent; color: Theme.colors.textPrimary; opacity: 0.55 }
        Rectangle {
            objectName: "band"
            x: shimmer.LayoutMirroring.enabled ? parent.width - shimmer.bandOffset - width : shimmer.bandOffset
            width: shimmer.bandWidth
            height: parent.height
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0) }
                GradientStop { position: 0.5; color: Theme.colors.textPrimary }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0) }
            }
        }
    }
    OpacityMask {
        objectName: "masked"
        anchors.fill: parent
        visible: shimmer.sweeps && shimmer.masks
        source: holder
        maskSource: mask
    }
    NumberAnimation on phase {
        // Resting while it is not drawn: a hidden window's placeholder would tick on its own.
        running: shimmer.sweeps && shimmer.visible && shimmer.Window.visibility !== Window.Hidden
                 && shimmer.Window.visibility !== Window.Minimized
        from: 0
        to: 1
        duration: Theme.shimmerPeriod() * 1000
        loops: Animation.Infinite
        easing.type: Easing.Linear
    }
    onSweepsChanged: if (!sweeps) phase = 0
}
