import QtQuick
import Vellumo.UI
import Vellumo.Drafts

// Placeholder bars of a draft being written, shimmering; as tall as its lines, whatever
// room it is given.
Shimmer {
    id: block
    property string pattern: "emailBody" // emailSubject, emailBody, minutes
    readonly property var lines: DraftPanes.lines(pattern)

    isActive: true
    height: DraftPanes.blockHeight(pattern)
    Accessible.ignored: true

    Column {
        width: block.width
        spacing: 12
        Repeater {
            model: block.lines
            // The linter of Qt 6.4 does not follow the file's ids into a delegate.
            // qmllint disable unqualified
            delegate: Item {
                id: line
                required property var modelData
                objectName: "line_" + line.modelData.kind
                width: block.width
                height: line.modelData.height
                readonly property real barWidth: DraftPanes.barWidth(line.modelData.kind, line.modelData.fraction, block.width)
                Rectangle {
                    objectName: "dot"
                    visible: line.modelData.kind === "bullet"
                    width: 5
                    height: 5
                    radius: 2.5
                    anchors.verticalCenter: parent.verticalCenter
                    color: Theme.colors.borderStrong
                }
                Rectangle {
                    objectName: "bar"
                    visible: line.modelData.kind !== "gap"
                    x: line.modelData.kind === "bullet" ? 13 : 0
                    width: line.barWidth
                    height: line.height
                    radius: height / 2
                    color: Theme.colors.borderStrong
                }
            }
        }
    }
}
