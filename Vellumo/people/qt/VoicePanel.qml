import QtQuick
import Vellumo.UI
import Vellumo.People

// The merge and move panels: a searchable list of people to pick (and, for a move, a new
// person of the typed name), then confirm. Over the whole pane.
ModalSurface {
    id: panel
    readonly property string kind: People.panel
    readonly property var texts: People.panelTexts
    readonly property string identifier: "people." + kind

    objectName: identifier
    focus: true
    label: texts.title || ""
    panelWidth: 440
    onCancelled: People.closePanel()

    // The search field when there is one, else the panel itself, so Escape still closes it.
    function takeFocus() {
        if (search.visible) search.forceActiveFocus()
        else panel.forceActiveFocus()
    }

    Column {
        width: parent.width
        spacing: 12
        Row {
            width: parent.width
            spacing: 12
            // The voice merged away, or the meeting whose lines move.
            Avatar {
                id: mark
                anchors.verticalCenter: parent.verticalCenter
                name: panel.kind === "merge" ? (panel.texts.voiceName || "") : ""
                iconName: panel.kind === "merge" ? "" : "calendarDays"
                size: 36
                ring: panel.kind === "merge" ? "amber" : "counter"
            }
            Text {
                width: parent.width - mark.width - parent.spacing
                anchors.verticalCenter: parent.verticalCenter
                text: panel.texts.title || ""
                font: Theme.font("titleSmall")
                color: Theme.colors.textPrimary
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        Text { width: parent.width; text: panel.texts.message || ""; font: Theme.font("caption"); color: Theme.colors.textSecondary; wrapMode: Text.Wrap }
        Banner {
            width: parent.width
            visible: (panel.texts.failureTitle || "").length > 0
            tone: "error"
            title: panel.texts.failureTitle || ""
            message: panel.texts.failureMessage || ""
        }
        // The merge panel shows its field only once there are enough people to search.
        InputField {
            id: search
            objectName: panel.identifier + ".search"
            visible: panel.texts.showsSearch === true
            enabled: panel.texts.isRunning !== true
            width: parent.width
            iconName: "search"
            label: panel.texts.search || ""
            placeholder: panel.texts.search || ""
            showsClearButton: true
            onTextChanged: People.setPanelQuery(text)
            // Return picks the offered new person in the move panel; it never confirms.
            onSubmitted: if (panel.kind === "move") People.pickNewPerson()
        }
        EmptyState {
            objectName: panel.identifier + ".nomatch"
            visible: panel.texts.noMatch === true
            width: parent.width
            height: visible ? implicitHeight : 0
            variant: "noMatch"
            isCompact: true
            title: panel.texts.noMatchTitle || ""
            message: panel.texts.noMatchMessage || ""
            ActionButton {
                text: panel.texts.noMatchAction || ""
                variant: "ghost"
                size: "small"
                onClicked: search.text = ""
            }
        }
        ListView {
            id: list
            visible: panel.texts.noMatch !== true
            width: parent.width
            height: Math.min(contentHeight, 240)
            clip: true
            // qmllint disable
            // A QAbstractListModel: Qt 6.4's type tables do not describe it for the linter.
            model: People.candidates
            // qmllint enable
            spacing: 2
            Accessible.role: Accessible.List
            Accessible.name: panel.texts.search || ""
            // The delegate reads the ids around it, which the linter does not follow into a component.
            // qmllint disable unqualified
            delegate: PersonPickRow {
                id: pick
                required property var model
                width: list.width
                identifier: panel.identifier + ".row." + pick.model.personId
                personId: pick.model.personId
                name: pick.model.name
                detail: pick.model.detail
                isPicked: pick.model.isSelected
                enabled: panel.texts.isRunning !== true
                onPicked: People.pickCandidate(personId)
            }
        }
        PersonPickRow {
            visible: (panel.texts.create || "").length > 0
            width: parent.width
            identifier: panel.identifier + ".create"
            isCreate: true
            name: panel.texts.create || ""
            isPicked: panel.texts.creating === true
            enabled: panel.texts.isRunning !== true
            onPicked: People.pickNewPerson()
        }
        PickerFooter {
            width: parent.width
            identifier: panel.identifier
            cancelLabel: People.texts.cancel
            confirmLabel: panel.texts.confirm || ""
            canConfirm: panel.texts.canConfirm === true
            isRunning: panel.texts.isRunning === true
            onCancelled: People.closePanel()
            onConfirmed: People.confirmPanel()
        }
    }
}
