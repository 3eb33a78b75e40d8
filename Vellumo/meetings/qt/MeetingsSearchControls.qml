import QtQuick
import Vellumo.UI
import Vellumo.Meetings

// Where the hits of a search came from, as chips that narrow the list to their facet;
// several may be chosen at once, and a chip without hits takes no clicks.
Flow {
    id: controls
    objectName: "meetings.search.facets"
    spacing: 8

    Text {
        height: 26
        verticalAlignment: Text.AlignVCenter
        text: MeetingsList.matchedInText
        font: Theme.font("eyebrow")
        color: Theme.colors.textTertiary
    }
    Repeater {
        model: MeetingsList.facetChips
        Chip {
            required property var modelData
            objectName: "meetings.search.facet." + modelData.facet
            label: modelData.label
            kind: modelData.kind
            tone: "neutral"
            isSelected: modelData.isSelected
            isSelectable: modelData.isEnabled
            Accessible.description: modelData.tooltip
            onSelected: if (modelData.isEnabled) MeetingsList.toggleFacet(modelData.facet)
        }
    }
}
