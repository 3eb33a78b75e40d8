import QtQuick
import QtQuick.Controls.Basic as Basic
import Vellumo.UI
import Vellumo.Ask

// The all-questions face: the sessions still running, then the finished ones, then the
// example questions, in one list that grows with its content up to 434 pt and scrolls beyond,
// above the footer.
Column {
    id: face
    objectName: "ask.allQuestionsView"
    signal chosen(string question)
    signal opened(string sessionId)

    readonly property real listHeight: Math.min(body.height + 28 + 12, 434)

    Item {
        width: face.width
        height: face.listHeight
    Flickable {
        id: scroller
        objectName: "ask.allQuestions.list"
        anchors.fill: parent
        contentHeight: body.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Basic.ScrollBar.vertical: Basic.ScrollBar { policy: scroller.contentHeight > scroller.height ? Basic.ScrollBar.AlwaysOn : Basic.ScrollBar.AsNeeded }

        Column {
            id: body
            x: 4
            width: scroller.width - 8
            bottomPadding: 4

            AskSectionHeader {
                objectName: "ask.section.running"
                visible: Ask.runningRows.count > 0
                width: body.width
                text: Ask.texts.running
            }
            Repeater {
                model: Ask.runningRows
                AskSessionRow {
                    width: body.width
                    onActivated: face.opened(sessionId)
                }
            }
            AskSectionHeader {
                objectName: "ask.section.finished"
                visible: Ask.finishedRows.count > 0
                width: body.width
                text: Ask.texts.finished
            }
            Repeater {
                model: Ask.finishedRows
                AskSessionRow {
                    width: body.width
                    onActivated: face.opened(sessionId)
                }
            }
            AskSectionHeader {
                objectName: "ask.shapes.heading"
                width: body.width
                text: Ask.texts.shapes
            }
            AskShapeRows {
                width: body.width
                onChosen: question => face.chosen(question)
            }
        }
    }
    AskPanelScrollEdges {
        flickable: scroller
        topRoom: 28
        bottomRoom: 12
    }
    }
    AskPanelFooter {
        width: face.width
        line: Ask.allFooter
    }
}
