import QtQuick
import Vellumo.UI
import Vellumo.Ask

// The five example questions, one per shape an answer can take. Picking one hands its text
// to `chosen`; it is not asked.
Column {
    id: shapes
    signal chosen(string question)

    // The delegate and its children reach ids, which the linter cannot follow.
    // qmllint disable
    Repeater {
        model: Ask.examples
        AskPanelRow {
            id: example
            required property var modelData
            required property int index
            objectName: "ask.example." + example.index
            width: shapes.width
            Accessible.name: example.modelData.question
            Accessible.description: example.modelData.shape
            onActivated: shapes.chosen(example.modelData.question)

            Icon {
                anchors.verticalCenter: parent.verticalCenter
                name: example.modelData.icon
                size: 15
                color: Theme.colors.highlightHover
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, example.width - 24 - 15 - shapeText.implicitWidth - 24)
                text: example.modelData.question
                font: Theme.font("body")
                color: Theme.colors.textSecondary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                id: shapeText
                anchors.verticalCenter: parent.verticalCenter
                text: example.modelData.shape
                font: Theme.font("footnote")
                color: Theme.colors.textDisabled
            }
        }
    }
    // qmllint enable
}
