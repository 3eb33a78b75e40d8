import QtQuick
import Vellumo.UI

// The small drawn mark over an empty state: three rows of bars whose inks, dashed outline
// or breaks tell the kind of emptiness; the checking mark dims row by row while it runs.
// Decoration only.
Item {
    id: mark
    property string variant: "nothingYet" // nothingYet, noMatch, unavailable, checking
    property bool isCompact: false
    readonly property var size: ContentRules.markSize(isCompact)
    readonly property var bars: ContentRules.markBars(variant, isCompact)
    readonly property bool pulses: variant === "checking" && !Theme.reduceMotion
    property real time // seconds into the wave's cycle

    implicitWidth: size.width
    implicitHeight: size.height
    Accessible.ignored: true

    NumberAnimation on time {
        running: mark.pulses && mark.visible && mark.Window.visibility !== Window.Hidden && mark.Window.visibility !== Window.Minimized
        from: 0
        to: ContentRules.dotCycle()
        duration: ContentRules.dotCycle() * 1000
        loops: Animation.Infinite
    }

    Repeater {
        model: mark.bars
        delegate: Item {
            id: bar
            required property var modelData
            x: modelData.x
            y: modelData.y
            width: modelData.width
            height: modelData.height
            // qmllint disable unqualified
            opacity: mark.variant !== "checking" ? 1 : mark.pulses ? ContentRules.checkingOpacity(modelData.row, mark.time) : 0.55
            // qmllint enable unqualified
            Rectangle {
                anchors.fill: parent
                visible: !bar.modelData.isOutlined
                radius: bar.modelData.radius
                color: Theme.colors[bar.modelData.colorRole]
            }
            Canvas {
                objectName: "dashed"
                anchors.fill: parent
                anchors.margins: -1
                visible: bar.modelData.isOutlined
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.strokeStyle = Theme.colors[bar.modelData.colorRole]
                    ctx.lineWidth = 1
                    ctx.lineCap = "butt"
                    ctx.lineJoin = "miter"
                    ctx.miterLimit = 10
                    // Dashes of one bar height on, three quarters off (in line widths).
                    ctx.setLineDash([bar.height, 0.75 * bar.height])
                    ctx.roundedRect(1, 1, bar.width, bar.height, bar.modelData.radius, bar.modelData.radius)
                    ctx.stroke()
                }
            }
        }
    }
}
