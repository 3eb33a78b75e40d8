import QtQuick
import Vellumo.UI

// A capsule track with a capsule fill: a known fraction fills from the leading end; no
// fraction sends a short segment sweeping across, again and again (still in the middle
// under reduced motion); a job that waits its turn shows the empty track, still. Decoration
// only: the texts around it speak for it.
Item {
    id: bar
    // A number, or undefined while the job cannot tell.
    property var fraction: undefined
    // The job waits (queued, or for power or a model): nothing moves, since nothing runs.
    property bool isWaiting: false
    property real barHeight: 5
    readonly property bool isDeterminate: typeof fraction === "number"
    property real sweepPhase // 0 until the sweep runs

    implicitHeight: barHeight
    implicitWidth: 40
    height: barHeight
    Accessible.ignored: true

    Rectangle {
        id: track
        anchors.fill: parent
        radius: height / 2
        color: Theme.colors.bgActive
        clip: true

        Rectangle {
            objectName: "fill"
            visible: bar.isDeterminate
            height: parent.height
            radius: height / 2
            color: Theme.colors.counter
            width: bar.isDeterminate ? ContentRules.fillShare(bar.fraction) * track.width : 0
            x: bar.LayoutMirroring.enabled ? track.width - width : 0
            Behavior on width {
                NumberAnimation {
                    duration: Theme.reduceMotion ? 140 : 220
                    easing.type: Theme.reduceMotion ? Easing.Linear : Easing.Bezier
                    easing.bezierCurve: [0.4, 0, 0.2, 1, 1, 1]
                }
            }
        }
        Rectangle {
            objectName: "segment"
            visible: !bar.isDeterminate && !bar.isWaiting
            height: parent.height
            radius: height / 2
            color: Theme.colors.counter
            width: ContentRules.sweepShare() * track.width
            readonly property real offset: ContentRules.sweepOffset(track.width, bar.sweepPhase, Theme.reduceMotion)
            x: bar.LayoutMirroring.enabled ? track.width - offset - width : offset
        }
    }

    NumberAnimation on sweepPhase {
        id: sweep
        running: !bar.isDeterminate && !bar.isWaiting && !Theme.reduceMotion && bar.visible && bar.Window.visibility !== Window.Hidden && bar.Window.visibility !== Window.Minimized
        from: 0
        to: 1
        duration: 1700
        loops: Animation.Infinite
        easing.type: Easing.Bezier
        easing.bezierCurve: [0.4, 0, 0.2, 1, 1, 1]
    }
    onIsDeterminateChanged: if (!isDeterminate) sweepPhase = 0
}
