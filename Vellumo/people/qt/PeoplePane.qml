import QtQuick
import QtQuick.Controls.Basic as Basic
import Vellumo.UI
import Vellumo.People

// The People destination: its header with the categories and the search, then the state of
// the current category (loading, unavailable, empty, no match), the naming card, or the
// directory over the selected voice's detail; a failure banner; and the voice panels. While
// the naming card scrolls, the header folds its title away and the card takes the room.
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

    // Alt+Right, from anywhere in the pane, sends the voice waiting for a name to the back of
    // the queue; other arrows are left to the card and the directory.
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Right && (event.modifiers & Qt.AltModifier) && People.category === "unnamed"
                && People.panel === "") {
            People.skip()
            event.accepted = true
        }
    }

    // Folding the header gives back its title, subtitle and search, 14 points above them and 14
    // under the controls: the room the naming card's band keeps its content in place with.
    readonly property bool headerCollapsed: People.isHeaderCollapsed
    // 0 open, 1 folded; only the fold animates, not the header's own growth as texts arrive.
    property real fold: headerCollapsed ? 1 : 0
    Behavior on fold { NumberAnimation { duration: 140; easing.type: Theme.reduceMotion ? Easing.Linear : Easing.OutQuart } }
    readonly property real topPad: 24 - 14 * fold
    readonly property real bodyGap: 16 - 14 * fold

    Item {
        id: identity
        objectName: "people.header.identity"
        x: 24
        y: pane.topPad
        width: parent.width - 48
        clip: true
        readonly property real naturalHeight: header.implicitHeight
        height: naturalHeight * (1 - pane.fold)
        opacity: 1 - pane.fold
        Accessible.ignored: pane.headerCollapsed
        enabled: !pane.headerCollapsed
        onNaturalHeightChanged: People.setHeaderIdentityHeight(naturalHeight)
        Component.onCompleted: People.setHeaderIdentityHeight(naturalHeight)

        PageHeader {
            id: header
            width: parent.width
            title: People.texts.title
            subtitle: People.subtitle
            bottomPadding: 12
            InputField {
                id: searchField
                objectName: "people.search"
                fixedWidth: 200
                iconName: "search"
                label: People.texts.searchLabel
                placeholder: People.texts.searchLabel
                showsClearButton: true
                text: People.query
                onTextChanged: if (text !== People.query) People.setQuery(text)
            }
        }
    }
    // The categories, centred; folded, the pane's title in short at the leading edge when the
    // room beside them allows it.
    Item {
        id: controls
        objectName: "people.controls"
        x: 24
        anchors.top: identity.bottom
        width: pane.width - 48
        height: categories.height
        // The design system gives no room under its smallest title width.
        readonly property real compactTitleRoom: Chrome.compactTitleRoom(width, categories.width)
        readonly property int appearDuration: Theme.reduceMotion ? 140 : 100

        Text {
            id: compactTitle
            objectName: "people.compactTitle"
            readonly property bool isShown: pane.headerCollapsed && controls.compactTitleRoom > 0
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, Math.max(controls.compactTitleRoom, 96))
            text: People.texts.title
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.font("headline")
            color: Theme.colors.textPrimary
            opacity: isShown ? 1 : 0
            Accessible.ignored: !isShown
            // Folding, the title block fades out first; opening, this fades out first.
            Behavior on opacity {
                SequentialAnimation {
                    PauseAnimation { duration: pane.headerCollapsed ? controls.appearDuration : 0 }
                    NumberAnimation {
                        duration: controls.appearDuration
                        easing.type: Theme.reduceMotion ? Easing.Linear : Easing.InOutQuad
                    }
                }
            }
        }
        Segmented {
            id: categories
            objectName: "people.category"
            x: (controls.width - width) / 2
            accessibilityLabel: People.texts.modeLabel
            items: People.categories
            selection: People.category
            width: Math.min(implicitWidth, controls.width)
            onActivated: value => People.setCategory(value)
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
        anchors { top: failureBanner.bottom; topMargin: pane.bodyGap; left: parent.left; right: parent.right; bottom: parent.bottom }
        visible: pane.content !== "naming"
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

    // The naming card scrolls on its own, so the header can fold over it.
    Loader {
        objectName: "people.naming"
        anchors { top: failureBanner.bottom; topMargin: pane.bodyGap; left: parent.left; right: parent.right; bottom: parent.bottom }
        active: pane.content === "naming"
        visible: active
        focus: active
        sourceComponent: NamingCard {
            topPadding: People.namingTopPadding
            onScrollOffset: offset => People.namingScrolled(offset)
        }
    }

    Loader {
        anchors.fill: parent
        active: People.panel !== ""
        focus: active
        sourceComponent: VoicePanel {}
        // The panel takes the focus from whatever opened it, so Escape and typing reach it.
        onLoaded: (item as VoicePanel).takeFocus()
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
