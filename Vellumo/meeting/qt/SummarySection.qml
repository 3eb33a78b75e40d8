import QtQuick
import Vellumo.UI
import Vellumo.Meeting

// One section of the summary: its heading with the count, its copies and restore, then its
// rows, each with a marker, its text, and controls revealed on hover.
Column {
    id: block

    required property MeetingPageModel pageModel
    required property var section
    property bool isEditing: false
    property int hoveredRow: -1
    property bool isAdding: false
    readonly property var labels: pageModel.labels

    objectName: "meeting.summary." + section.section
    spacing: 6

    Row {
        width: block.width
        spacing: 8
        Text {
            id: heading
            anchors.verticalCenter: parent.verticalCenter
            text: block.section.title
            font: Theme.font("headline")
            color: Theme.colors.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: block.section.title
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: block.section.count
            font: Theme.font("caption")
            color: Theme.colors.textTertiary
        }
        Item { width: 1; height: 1 }
        CopyButton {
            objectName: block.objectName + ".copy"
            anchors.verticalCenter: parent.verticalCenter
            face: "icon"
            iconSize: "small"
            restingLabel: block.labels.sectionCopy
            copiedLabel: block.labels.copied
            content: function() { return block.pageModel.copyableText("section", block.section.section, -1) }
            onCopied: block.pageModel.reportCopied()
        }
        CopyButton {
            objectName: block.objectName + ".checklist"
            visible: block.section.hasChecklist
            anchors.verticalCenter: parent.verticalCenter
            face: "icon"
            iconSize: "small"
            restingLabel: block.labels.sectionCopyChecklist
            copiedLabel: block.labels.copied
            content: function() { return block.pageModel.copyableText("checklist", "", -1) }
            onCopied: block.pageModel.reportCopied()
        }
        IconButton {
            objectName: block.objectName + ".restore"
            visible: block.isEditing && block.section.isOverridden
            anchors.verticalCenter: parent.verticalCenter
            iconName: "rotateCCW"
            label: block.labels.lineRestore
            size: "small"
            onClicked: block.pageModel.restoreSection(block.section.section)
        }
    }

    Text {
        visible: block.section.rows.length === 0 && block.section.emptyText !== ""
        text: block.section.emptyText
        font: Theme.font("body")
        color: Theme.colors.textTertiary
    }

    // The rows reach their section by its id: they belong to it alone.
    // qmllint disable unqualified
    Repeater {
        model: block.section.rows
        delegate: Item {
            id: row
            required property var modelData
            required property int index
            readonly property string identifier: block.objectName + "." + modelData.index
            objectName: identifier
            width: block.width
            height: Math.max(rowText.implicitHeight, editor.implicitHeight * (block.isEditing ? 1 : 0), 22) + 6
            Accessible.role: Accessible.ListItem
            Accessible.name: row.modelData.plain

            HoverHandler {
                onHoveredChanged: if (hovered) block.hoveredRow = row.index
                                  else if (block.hoveredRow === row.index) block.hoveredRow = -1
            }
            // The marker: a key point's star, else a bullet; an edited row's mark in the margin.
            Text {
                y: 1
                width: 16
                text: row.modelData.isKeyPoint ? "\u2605" : "\u2022"
                font: Theme.font("body")
                color: row.modelData.isKeyPoint ? Theme.colors.highlight : Theme.colors.textTertiary
                Accessible.ignored: true
            }
            Rectangle {
                visible: block.isEditing && row.modelData.isChanged
                x: -10
                y: 7
                width: 5
                height: 5
                radius: 2.5
                color: Theme.colors.accent
            }
            Text {
                id: rowText
                visible: !block.isEditing
                x: 18
                width: parent.width - 18 - 80
                wrapMode: Text.Wrap
                textFormat: Text.StyledText
                text: (row.modelData.owner ? "<b>" + ownerText.text + ":</b> " : "") + row.modelData.styled
                font: Theme.font("body")
                color: Theme.colors.textPrimary
                linkColor: Theme.colors.accent
                onLinkActivated: link => Qt.openUrlExternally(link)
                // The owner is a name from the archive: escaped like the row's words.
                Text { id: ownerText; visible: false; text: (row.modelData.owner || "").replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;") }
            }
            InlineTextField {
                id: editor
                visible: block.isEditing
                x: 18
                width: parent.width - 18 - 80
                identifier: row.identifier + ".text"
                text: row.modelData.text
                onCommitted: value => block.pageModel.editSummaryRow(block.section.section, row.modelData.index, value)
            }
            RevealedOnHover {
                anchors.right: parent.right
                isRevealed: block.hoveredRow === row.index
                Row {
                    spacing: 4
                    CopyButton {
                        objectName: row.identifier + ".copy"
                        face: "icon"
                        iconVariant: "card"
                        iconSize: "small"
                        restingLabel: block.labels.lineCopy
                        copiedLabel: block.labels.copied
                        content: function() { return block.pageModel.copyableText("row", block.section.section, row.modelData.index) }
                        onCopied: block.pageModel.reportCopied()
                    }
                    IconButton {
                        objectName: row.identifier + ".remove"
                        visible: block.isEditing
                        iconName: "trash"
                        label: block.labels.lineRemove
                        variant: "card"
                        size: "small"
                        onClicked: block.pageModel.removeSummaryRow(block.section.section, row.modelData.index)
                    }
                }
            }
        }
    }

    // qmllint enable unqualified
    InlineTextField {
        objectName: block.objectName + ".add"
        visible: block.isEditing
        width: block.width
        identifier: block.objectName + ".add"
        placeholder: "+"
        text: ""
        onCommitted: value => block.pageModel.addSummaryRow(block.section.section, value)
    }
}
