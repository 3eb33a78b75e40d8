import QtQuick
import Vellumo.UI
import Vellumo.Ask

// The question under way: the question, the breathing mark beside the stage Ask has reached or
// the answer as it streams, the chips of the search, and the note that closing the panel does
// not stop it. Stage changes worth hearing are announced while the stage shows.
Column {
    id: turn
    property string question: ""
    property var stage: undefined
    property string partial: ""
    property var chips: []
    property bool isSlow: false
    // Speaks a stage change; the window's status item reads it out.
    signal announce(string text)

    spacing: 12
    readonly property bool showsStage: partial === "" && stage !== undefined && stage !== null

    AskQuestionBubble {
        width: turn.width
        text: turn.question
    }
    AskAnswerBlock {
        width: turn.width
        firstBaseline: turn.partial !== "" ? 24 : 14
        marker: Component {
            Item {
                width: 26
                height: 26
                Rectangle {
                    id: ring
                    objectName: "breathingRing"
                    visible: !Theme.reduceMotion
                    anchors.fill: parent
                    radius: 13
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.colors.counter
                    property bool expanded: false
                    scale: expanded ? 1.55 : 1
                    opacity: expanded ? 0 : 0.55
                    SequentialAnimation on scale {
                        running: ring.visible
                        loops: Animation.Infinite
                        NumberAnimation { from: 1; to: 1.55; duration: 2200; easing.type: Easing.Bezier; easing.bezierCurve: [0.4, 0, 0.2, 1, 1, 1] }
                        NumberAnimation { from: 1.55; to: 1; duration: 2200; easing.type: Easing.Bezier; easing.bezierCurve: [0.4, 0, 0.2, 1, 1, 1] }
                    }
                    SequentialAnimation on opacity {
                        running: ring.visible
                        loops: Animation.Infinite
                        NumberAnimation { from: 0.55; to: 0; duration: 2200 }
                        NumberAnimation { from: 0; to: 0.55; duration: 2200 }
                    }
                }
                Avatar { anchors.centerIn: parent; iconName: "cpu"; size: 26; ring: "counter" }
            }
        }
        Column {
            width: parent.width
            spacing: 12
            MachineBlock {
                id: streamed
                objectName: "ask.thinking.partial"
                visible: turn.partial !== ""
                width: parent.width
                description: Ask.text("thinkingMachine")
                Text {
                    width: streamed.width - 24
                    text: turn.partial
                    font: Theme.font("caption")
                    color: Theme.colors.textPrimary
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                    Accessible.description: Ask.text("thinkingMachine")
                }
            }
            Column {
                id: stageView
                objectName: "ask.thinking.stage"
                visible: turn.showsStage
                width: parent.width
                spacing: 4
                // The stage the view first showed with is not announced.
                property var shownStage: null
                Row {
                    spacing: 8
                    Text {
                        objectName: "stageLine"
                        text: turn.showsStage ? turn.stage.line : ""
                        font: Theme.font("caption")
                        color: turn.showsStage ? Theme.colors[turn.stage.color] : Theme.colors.textPrimary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                        Accessible.description: Ask.text("attribution")
                    }
                    ThinkingDots { anchors.verticalCenter: parent.verticalCenter }
                }
                Text {
                    objectName: "stageDetail"
                    visible: turn.showsStage && turn.stage.detail !== undefined && turn.stage.detail !== null
                    width: parent.width
                    text: visible ? turn.stage.detail : ""
                    font: Theme.font("caption")
                    color: Theme.colors.textTertiary
                    wrapMode: Text.Wrap
                }
            }
            AskChipsRow {
                objectName: "ask.chips.thinking"
                visible: turn.chips.length > 0
                width: parent.width
                chips: turn.chips
            }
        }
    }
    Rectangle {
        objectName: "ask.thinking.note"
        width: turn.width
        height: noteRow.height + 20
        radius: 8
        color: Theme.colors.bgSunken
        Row {
            id: noteRow
            x: 12
            y: 10
            width: parent.width - 24
            spacing: 8
            Icon {
                name: turn.isSlow ? "timer" : "info"
                size: 14
                color: turn.isSlow ? Theme.colors.warningInk : Theme.colors.textTertiary
            }
            Text {
                width: noteRow.width - 22
                text: turn.isSlow ? Ask.text("slow") : Ask.text("keepsWorking")
                font: Theme.font("caption")
                color: Theme.colors.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }

    // Spoken progress: a change of stage while the stage view shows (not the stage it first
    // shows with), for the stages worth hearing.
    property bool stageWasShowing: false
    property string lastLine: ""
    Component.onCompleted: {
        stageWasShowing = showsStage
        lastLine = showsStage ? stage.line : ""
    }
    onStageChanged: {
        const line = showsStage ? stage.line : ""
        if (showsStage && stageWasShowing && line !== lastLine && stage.announced) turn.announce(stage.announcement)
        stageWasShowing = showsStage
        lastLine = line
    }
    onPartialChanged: stageWasShowing = showsStage
}
