import QtQuick
import Vellumo.UI
import Vellumo.Ask

// What a search covered: the lead-in, then one inert chip per search chip, wrapping 8 pt apart;
// read out as one element.
Flow {
    id: chipsRow
    property var chips: []

    spacing: 8
    Accessible.role: Accessible.StaticText
    Accessible.name: {
        const labels = [Ask.text("searched")]
        for (let i = 0; i < chips.length; ++i) labels.push(chips[i].label)
        return labels.join(", ")
    }

    Text {
        text: Ask.text("searched")
        font: Theme.font("footnote")
        color: Theme.colors.textTertiary
        height: 22
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }
    Repeater {
        model: chipsRow.chips
        Chip {
            required property var modelData
            label: modelData.label
            kind: modelData.kind
            tone: "machine"
            Accessible.ignored: true
        }
    }
}
