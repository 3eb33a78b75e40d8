import QtQuick
import Vellumo.UI

// Three bars that stand taller as the recorded sound gets louder.
Row {
    id: bars

    property real level: 0
    property real barHeight: 12

    spacing: Math.max(2, barHeight / 6)
    Accessible.ignored: true

    Repeater {
        model: [0.6, 1, 0.75]
        Rectangle {
            required property real modelData
            anchors.verticalCenter: parent.verticalCenter
            // qmllint disable unqualified
            // The row's id read from inside the delegate: Qt 6.4's qmllint has no bound components.
            width: Math.max(2, bars.barHeight / 5)
            radius: width / 2
            height: Math.max(width, bars.barHeight * modelData * (0.3 + 0.7 * Math.min(1, Math.max(0, bars.level))))
            // qmllint enable unqualified
            color: Theme.colors.accent
        }
    }
}
