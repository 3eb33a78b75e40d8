import QtQuick
import QtQuick.Controls.Basic as Basic
import Vellumo.UI
import Vellumo.People

// The People destination: its header with the categories and the search, then the state of
// the current category (loading, unavailable, empty, no match), the naming card, or the
// directory over the selected voice's detail; a failure banner; and the voice panels.
Rectangle {
    id: pane
    objectName: "people.pane"
    color: Theme.colors.bgSurface
    Accessible.role: Accessible.Pane
    Accessible.name: People.texts.title

    readonly property string content: People.content
    readonly property bool showsDirectory: content === "voiceSelected" || content === "noVoiceSelected"
    property bool confirmingDelete: false
    readonly property string query: People.query
    onQueryChanged: if (searchField.text !== query) searchField.text = query

    Component.onCompleted: People.reload()

    PageHeader {
        id: header
        x: 24
        y: 24
        width: parent.width - 48
        title: People.texts.title
        subtitle: People.subtitle
        bottomPadding: 12
    }
    Row {
        id: controls
        x: 24
        anchors.top: header.bottom
        spacing: 12
        Segmented {
            objectName: "people.category"
            accessibilityLabel: People.texts.modeLabel
            items: People.categories
            selection: People.category
            width: Math.min(360, pane.width - 48 - searchField.width - 12)
            onActivated: value => People.setCategory(value)
        }
        InputField {
            id: searchField
            objectName: "people.search"
            fixedWidth: 220
            iconName: "search"
            label: People.texts.searchLabel
            placeholder: People.texts.searchLabel
            showsClearButton: true
            text: People.query
            onTextChanged: if (text !== People.query) People.setQuery(text)
        }
    }

    Banner {
        id: failureBanner
        objectName: "people.failure"
        x: 24
        anchors.top: controls.bottom
        anchors.topMargin: visible ? 12 : 0
        width: pane.width - 48
        height: visible ? implicitHeight : 0
        visible: (People.failure.title || "").length > 0
        tone: "error"
        title: People.failure.title || ""
        message: People.failure.message || ""
        hasDismiss: true
        onDismissed: People.dismissFailure()
    }

    Basic.ScrollView {
        id: scroll
        anchors { top: failureBanner.bottom; topMargin: 16; left: parent.left; right: parent.right; bottom: parent.bottom }
        contentWidth: availableWidth
        contentHeight: stack.implicitHeight + 24
        Item {
            width: scroll.availableWidth
            height: Math.max(stack.implicitHeight + 24, scroll.height)

            Column {
                id: stack
                x: 24
                width: parent.width - 48
                spacing: 16

                PeopleDirectory {
                    width: parent.width
                    visible: pane.showsDirectory
                    focus: visible
                }
                // Components read the ids around them, which the linter does not follow.
                // qmllint disable unqualified
                Loader {
                    width: parent.width
                    active: pane.content === "voiceSelected"
                    visible: active
                    sourceComponent: PersonDetail {
                        width: stack.width
                        onDeleteRequested: pane.confirmingDelete = true
                    }
                }
                Loader {
                    width: parent.width + 48
                    x: -24
                    active: pane.content === "naming"
                    visible: active
                    sourceComponent: NamingCard { width: stack.width + 48 }
                }
            }

            EmptyState {
                objectName: "people.state." + pane.content
                anchors.centerIn: parent
                width: Math.min(420, parent.width - 48)
                visible: pane.content === "indexUnavailable" || pane.content === "noVoices" || pane.content === "emptyCategory"
                         || pane.content === "noMatch" || pane.content === "queueEmpty" || pane.content === "noVoiceSelected"
                title: People.contentState.title || ""
                message: People.contentState.message || ""
                ActionButton {
                    visible: (People.contentState.action || "").length > 0
                    text: People.contentState.action || ""
                    variant: "secondary"
                    onClicked: {
                        if (pane.content === "indexUnavailable") People.reload()
                        else if (pane.content === "noMatch") { People.setQuery(""); searchField.text = "" }
                        else if (pane.content === "queueEmpty") People.setCategory("people")
                    }
                }
            }
            Basic.BusyIndicator {
                objectName: "people.state.loading"
                anchors.centerIn: parent
                running: pane.content === "loading"
                visible: running
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: People.panel !== ""
        sourceComponent: VoicePanel {}
    }
    // qmllint disable unqualified
    Loader {
        anchors.fill: parent
        active: pane.confirmingDelete
        sourceComponent: ConfirmDialog {
            objectName: "people.delete.dialog"
            title: People.texts.deleteTitle
            body: People.texts.deleteBody
            confirmLabel: People.texts.delete
            cancelLabel: People.texts.cancel
            isDestructive: true
            onConfirmed: { pane.confirmingDelete = false; People.deleteSelected() }
            onCancelled: pane.confirmingDelete = false
        }
    }
}
