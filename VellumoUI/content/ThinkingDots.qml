import QtQuick
import Vellumo.UI

// Three dots that rise and brighten one after the other while a model writes; still and
// fully drawn under reduced motion. The text beside them says what is happening.
Row {
    id: dots
    property real time // seconds into the 1.8 s cycle
    readonly property bool moves: !Theme.reduceMotion
    spacing: 3
    topPadding: 3
    Accessible.ignored: true

    NumberAnimation on time {
        running: dots.moves && dots.visible && dots.Window.visibility !== Window.Hidden && dots.Window.visibility !== Window.Minimized
        from: 0
        to: ContentRules.dotCycle()
        duration: ContentRules.dotCycle() * 1000
        loops: Animation.Infinite
    }

    Repeater {
        model: 3
        delegate: Rectangle {
            id: dot
            required property int index
            readonly property var phase: dots.moves ? ContentRules.dotPhase(index, dots.time) : ({ lift: 0, opacity: 1 }) // qmllint disable unqualified
            objectName: "dot" + index
            width: 4
            height: 4
            radius: 2
            color: Theme.colors.counterSoft
            transform: Translate { y: -dot.phase.lift }
            opacity: phase.opacity
        }
    }
}
