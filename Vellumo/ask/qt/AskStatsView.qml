import QtQuick
import Vellumo.UI
import Vellumo.Ask

// The figures of a statistics answer: the headline, the span the meetings cover, the note that
// the per-person counts are lower bounds, and the people with their meetings and time.
Column {
    id: stats
    property var presentation: ({})
    spacing: 12
    objectName: "ask.stats"

    Text {
        objectName: "headline"
        width: stats.width
        text: stats.presentation.headline || ""
        font: Theme.font("label")
        color: Theme.colors.textPrimary
        wrapMode: Text.Wrap
    }
    Text {
        objectName: "range"
        visible: stats.presentation.range !== undefined && stats.presentation.range !== null
        width: stats.width
        text: visible ? stats.presentation.range : ""
        font: Theme.font("caption")
        color: Theme.colors.textPrimary
        wrapMode: Text.Wrap
    }
    Text {
        width: stats.width
        text: Ask.text("perPerson")
        font: Theme.font("caption")
        color: Theme.colors.textPrimary
        wrapMode: Text.Wrap
    }
    Grid {
        objectName: "people"
        columns: 3
        columnSpacing: 12
        rowSpacing: 4
        Repeater {
            model: (stats.presentation.people || []).reduce((cells, person) => cells.concat([person.name, person.meetings, person.duration]), [])
            Text {
                required property string modelData
                required property int index
                // Counts and durations line up on their right within their column.
                width: index % 3 === 0 ? implicitWidth : Math.max(implicitWidth, 72)
                text: modelData
                font: Theme.font("caption")
                color: Theme.colors.textPrimary
                horizontalAlignment: index % 3 === 0 ? Text.AlignLeft : Text.AlignRight
            }
        }
    }
}
