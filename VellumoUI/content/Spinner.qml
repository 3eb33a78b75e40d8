import QtQuick
import Vellumo.UI

// A small indeterminate activity mark: a quarter arc turning once a second over a faint
// ring. Under reduced motion it stands still.
Item {
    id: spinner
    property color color: Theme.colors.textSecondary
    property real diameter: 12
    implicitWidth: diameter
    implicitHeight: diameter
    Accessible.ignored: true

    Canvas {
        id: canvas
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d")
            ctx.reset()
            const r = width / 2 - 1.25
            ctx.lineWidth = 1.5
            ctx.strokeStyle = Qt.rgba(spinner.color.r, spinner.color.g, spinner.color.b, 0.25)
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, 0, 2 * Math.PI)
            ctx.stroke()
            ctx.strokeStyle = spinner.color
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.arc(width / 2, height / 2, r, -Math.PI / 2, 0)
            ctx.stroke()
        }
        Connections {
            target: spinner
            function onColorChanged() { canvas.requestPaint() }
        }
        RotationAnimation on rotation {
            running: spinner.visible && spinner.Window.visibility !== Window.Hidden && spinner.Window.visibility !== Window.Minimized && !Theme.reduceMotion
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
        }
    }
}
