import QtQuick
import QtQuick.Layouts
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
    // Names on the leading edge; counts and durations on the trailing edge of their columns,
    // so the figures line up on their right whatever their widths.
    GridLayout {
        objectName: "people"
        columns: 3
        columnSpacing: 12
        rowSpacing: 4
        Repeater {
            model: (stats.presentation.people || []).reduce((cells, person) => cells.concat([
                { id: person.id, part: "name", text: person.name },
                { id: person.id, part: "meetings", text: person.meetings },
                { id: person.id, part: "duration", text: person.duration }]), [])
            Text {
                required property var modelData
                readonly property bool isFigure: modelData.part !== "name"
                objectName: "person." + modelData.id + "." + modelData.part
                Layout.alignment: (isFigure ? Qt.AlignRight : Qt.AlignLeft) | Qt.AlignBaseline
                text: modelData.text
                font: Theme.font("caption")
                color: Theme.colors.textPrimary
            }
        }
    }
}
