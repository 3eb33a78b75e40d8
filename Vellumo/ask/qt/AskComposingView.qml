import QtQuick
import Vellumo.UI
import Vellumo.Ask

// The composing face: the way back to all questions with a short note, the example question
// shapes, and the footer with the composing hint.
Column {
    id: face
    objectName: "ask.composingView"
    signal showAll()
    signal chosen(string question)

    Column {
        x: 4
        width: face.width - 8
        bottomPadding: 4
        AskBackRow {
            x: 12
            width: parent.width - 24
            y: 0
            note: Ask.text("composeNote")
            onShowAll: face.showAll()
        }
        AskSectionHeader {
            objectName: "ask.shapes.heading"
            width: parent.width
            text: Ask.text("shapes")
        }
        AskShapeRows {
            width: parent.width
            onChosen: question => face.chosen(question)
        }
        topPadding: 36
    }
    AskPanelFooter {
        width: face.width
        line: Ask.composeFooter
    }
}
