import QtQuick
import Vellumo.UI
import Vellumo.Navigation

// The work rail's content: the downloads and jobs running now (a job with its pace note and a
// cancel button) and, while voices wait for a name, the row that leads to naming them.
Column {
    id: rail
    objectName: "railView"
    // The column's own spacing between its sections.
    spacing: 20
    width: parent ? parent.width : 198

    component RuledRow: Item {
        id: ruled
        default property alias content: holder.data
        width: parent ? parent.width : 0
        implicitHeight: holder.childrenRect.height + 24
        Item {
            id: holder
            y: 12
            width: ruled.width
            height: childrenRect.height
        }
        Hairline {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            lineColor: Theme.colors.borderChrome
        }
    }

    Column {
        objectName: "runningSection"
        width: rail.width
        spacing: 10

        SectionTitle {
            width: parent.width
            title: WorkRail.runningNowTitle
            look: "ruled"
        }
        RuledRow {
            objectName: "nothingRunning"
            visible: rowsRepeater.count === 0
            height: visible ? implicitHeight : 0
            Text {
                width: parent.width
                text: WorkRail.nothingRunningText
                font: Theme.font("footnote")
                color: Theme.colors.textTertiary
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
        }
        Repeater {
            id: rowsRepeater
            objectName: "rows"
            // qmllint disable
            // A QAbstractListModel: Qt 6.4's type tables do not describe it for the linter.
            model: WorkRail.rows
            // qmllint enable
            delegate: RuledRow {
                id: row
                required property string id
                required property bool isJob
                required property string title
                required property string label
                required property var detail
                required property var fraction
                required property bool waiting
                required property string pace
                required property string accessibilityId
                required property string machineDescription
                objectName: isJob ? "railRow:" + id : accessibilityId
                Accessible.role: Accessible.Grouping
                Accessible.name: title
                onPaceChanged: if (pace !== "onPace" && pace !== "") paceSlot.lastSlowPace = pace

                Column {
                    width: parent.width
                    spacing: 8
                    Item {
                        width: parent.width
                        height: Math.max(titleText.implicitHeight, row.isJob ? cancel.height : 0)
                        Text {
                            id: titleText
                            objectName: "title"
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - (row.isJob ? cancel.width + 6 : 0)
                            text: row.title
                            font.family: Theme.font("caption").family
                            font.pixelSize: Theme.font("caption").pixelSize
                            font.weight: Font.Medium
                            color: Theme.colors.textPrimary
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            textFormat: Text.PlainText
                        }
                        IconButton {
                            id: cancel
                            objectName: "cancel"
                            visible: row.isJob
                            iconName: "x"
                            label: WorkRail.cancelLabel
                            variant: "plain"
                            tone: "default"
                            size: "small"
                            shape: "roundedSquare"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            // Drawn a little into the rail's inset; the layout keeps its place.
                            transform: Translate { x: 6 }
                            onClicked: WorkRail.cancel(row.id)
                        }
                    }
                    // A model the meetings wait for: no download runs, so no bar; the words say
                    // when it is tried again.
                    Text {
                        objectName: "waiting"
                        visible: row.waiting
                        width: parent.width
                        text: row.waiting && row.detail !== undefined ? row.detail : ""
                        font: Theme.font("caption")
                        color: Theme.colors.textSecondary
                        wrapMode: Text.Wrap
                        textFormat: Text.PlainText
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    ProgressStacked {
                        visible: !row.waiting
                        width: parent.width
                        label: row.label
                        detail: row.detail
                        fraction: row.fraction
                        machineDescription: row.machineDescription
                    }
                    // A change of pace is animated: the note grows, shrinks and fades with it.
                    // Going back on pace, it keeps the last slow words while it fades out, so it
                    // leaves as it came.
                    Item {
                        id: paceSlot
                        objectName: "paceSlot"
                        readonly property bool onPace: row.pace === "onPace" || row.pace === ""
                        property string lastSlowPace: "slow"
                        // The animation the slot's height follows.
                        readonly property NumberAnimation motion: paceMotion
                        width: parent.width
                        height: onPace ? 0 : paceNote.implicitHeight
                        visible: !onPace || height > 0
                        clip: true
                        Component.onCompleted: if (!onPace) lastSlowPace = row.pace
                        Behavior on height {
                            NumberAnimation {
                                id: paceMotion
                                duration: Theme.motion.fast.duration
                                easing.type: Theme.motion.fast.linear ? Easing.Linear : Easing.Bezier
                                easing.bezierCurve: Theme.motion.fast.bezier
                            }
                        }
                        PaceNote {
                            id: paceNote
                            objectName: "paceNote"
                            width: parent.width
                            pace: paceSlot.onPace ? paceSlot.lastSlowPace : row.pace
                            opacity: paceSlot.onPace ? 0 : 1
                            Behavior on opacity {
                                NumberAnimation {
                                    duration: Theme.motion.fast.duration
                                    easing.type: Theme.motion.fast.linear ? Easing.Linear : Easing.Bezier
                                    easing.bezierCurve: Theme.motion.fast.bezier
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    Column {
        objectName: "waitingSection"
        visible: WorkRail.showsVoices
        width: rail.width
        spacing: 10

        SectionTitle {
            width: parent.width
            title: WorkRail.waitingOnYouTitle
            look: "ruled"
        }
        RuledRow {
            objectName: "rail.voices"
            Accessible.role: Accessible.Grouping
            Accessible.name: WorkRail.voicesLine
            Column {
                width: parent.width
                spacing: 8
                Row {
                    width: parent.width
                    spacing: 8
                    Icon {
                        name: "users"
                        size: 13
                        color: Theme.colors.highlightHover
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "voicesLine"
                        width: parent.width - 21
                        text: WorkRail.voicesLine
                        font.family: Theme.font("caption").family
                        font.pixelSize: Theme.font("caption").pixelSize
                        font.weight: Font.Medium
                        color: Theme.colors.highlightHover
                        elide: Text.ElideRight
                        textFormat: Text.PlainText
                    }
                }
                Text {
                    width: parent.width
                    text: WorkRail.voicesMessage
                    font: Theme.font("footnote")
                    color: Theme.colors.textSecondary
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
                ActionButton {
                    objectName: "rail.voices.name"
                    text: WorkRail.voicesAction
                    variant: "secondary"
                    size: "small"
                    isFullWidth: true
                    width: parent.width
                    onClicked: WorkRail.nameVoices()
                }
            }
        }
    }
}
