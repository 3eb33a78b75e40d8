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
        Basic.ScrollBar.vertical: Basic.ScrollBar { policy: scroller.contentHeight + 40 > scroller.height + 1 ? Basic.ScrollBar.AsNeeded : Basic.ScrollBar.AlwaysOff }

        Column {
            id: body
            x: 4
            width: scroller.width - 8
            bottomPadding: 4

            AskSectionHeader {
                objectName: "ask.section.running"
                visible: Ask.runningListed > 0
                width: body.width
                text: Ask.text("running")
            }
            // A QAbstractListModel: Qt 6.4's type tables do not describe it for the linter.
            // qmllint disable
            Repeater {
                model: Ask.runningRows
                AskSessionRow {
                    id: runningRow
                    width: body.width
                    onActivated: face.opened(runningRow.sessionId)
                }
            }
            // qmllint enable
            AskSectionHeader {
                objectName: "ask.section.finished"
                visible: Ask.finishedListed > 0
                width: body.width
                text: Ask.text("finished")
            }
            // A QAbstractListModel: Qt 6.4's type tables do not describe it for the linter.
            // qmllint disable
            Repeater {
                model: Ask.finishedRows
                AskSessionRow {
                    id: finishedRow
                    width: body.width
                    onActivated: face.opened(finishedRow.sessionId)
                }
            }
            // qmllint enable
            AskSectionHeader {
                objectName: "ask.shapes.heading"
                width: body.width
                text: Ask.text("shapes")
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
