import QtQuick
import Vellumo.UI
import Vellumo.Meeting

// The page's header: the title (renamed in place), the date, length and languages, the people
// heard, then the view switch, the transcript version, search, edit or done, export and more.
// Collapsed while the body scrolls, only the controls row stays. Narrower than 420, search and
// export fold into the more menu.
Rectangle {
    id: header

    required property MeetingPageModel pageModel
    property bool isCollapsed: false
    readonly property real identityHeight: identity.implicitHeight
    readonly property bool actionsCollapsed: width < 420
    property bool isSearchOpen: false
    property bool isExportOpen: false
    property bool isMoreOpen: false
    readonly property var buttons: pageModel.buttons
    readonly property var labels: pageModel.labels

    objectName: "meeting.header"
    color: Theme.colors.bgSurface
    implicitHeight: column.implicitHeight + 12
    clip: true

    function toggleSearch() {
        isSearchOpen = !isSearchOpen
        if (!isSearchOpen) pageModel.setQuery("")
    }

    Column {
        id: column
        x: 24
        y: 12
        width: header.width - 48
        spacing: 10

        Column {
            id: identity
            width: parent.width
            spacing: 4
            visible: !header.isCollapsed
            opacity: header.isCollapsed ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: Theme.motion.fast.duration } }

            TitleField {
                id: titleField
                width: parent.width
                identifier: "meeting.title"
                label: header.pageModel.titleLabel
                hint: header.pageModel.titleHint
                text: header.pageModel.isRenaming ? header.pageModel.renameDraft : header.pageModel.title
                machineDescription: header.pageModel.machineTitleDescription
                onIsEditingChanged: {
                    if (isEditing) header.pageModel.beginRename()
                    else header.pageModel.finishRename()
                }
                onEdited: text => header.pageModel.editTitle(text)
                onCancelled: header.pageModel.cancelRename()
            }
            Text {
                objectName: "meeting.subtitle"
                width: parent.width
                visible: text !== ""
                text: header.pageModel.subtitle
                elide: Text.ElideRight
                font: Theme.font("caption")
                color: Theme.colors.textSecondary
            }
            Flow {
                objectName: "meeting.people"
                width: parent.width
                spacing: 6
                visible: header.pageModel.people.length > 0
                Repeater {
                    model: header.pageModel.people
                    delegate: Chip {
                        required property string modelData
                        kind: "person"
                        tone: "plain"
                        label: modelData
                    }
                }
            }
        }

        Item {
            id: controls
            width: parent.width
            height: 32

            Row {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                Segmented {
                    objectName: "meeting.view"
                    accessibilityLabel: header.pageModel.modeLabel
                    size: "small"
                    items: header.pageModel.modeItems
                    selection: header.pageModel.mode
                    onActivated: value => header.pageModel.setMode(value)
                }
                Segmented {
                    objectName: "meeting.version"
                    visible: header.pageModel.hasReviewed && header.pageModel.mode === "timeline" && !header.actionsCollapsed
                    accessibilityLabel: header.pageModel.versionLabel
                    size: "small"
                    items: header.pageModel.versionItems
                    selection: header.pageModel.version
                    onActivated: value => header.pageModel.setVersion(value)
                }
            }

            Row {
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                IconButton {
                    objectName: "meeting.search"
                    visible: header.buttons.showsSearch && !header.actionsCollapsed
                    iconName: "search"
                    label: header.labels.search
                    size: "small"
                    onClicked: header.toggleSearch()
                }
                IconButton {
                    objectName: "meeting.edit"
                    visible: !header.buttons.showsDone
                    iconName: "pencil"
                    label: header.buttons.editLabel
                    size: "small"
                    isDisabled: !header.buttons.editEnabled
                    onClicked: header.pageModel.beginEditing()
                }
                ActionButton {
                    objectName: "meeting.edit.done"
                    visible: header.buttons.showsDone
                    text: header.labels.done
                    variant: "primary"
                    size: "small"
                    iconName: "check"
                    onClicked: header.pageModel.endEditing()
                }
                IconButton {
                    id: exportButton
                    objectName: "meeting.export"
                    visible: !header.actionsCollapsed
                    iconName: "download"
                    label: header.labels.export
                    size: "small"
                    isDisabled: !header.buttons.exportEnabled
                    onClicked: header.isExportOpen = true
                    MeetingMenu {
                        identifier: "meeting.exportMenu"
                        isPresented: header.isExportOpen
                        onDismissed: header.isExportOpen = false
                        rows: header.isExportOpen ? header.pageModel.exportMenu() : []
                        onChosen: row => header.pageModel.runCommand(row.command, row.argument)
                    }
                }
                IconButton {
                    objectName: "meeting.more"
                    iconName: "ellipsis"
                    label: header.labels.more
                    size: "small"
                    onClicked: header.isMoreOpen = true
                    MeetingMenu {
                        identifier: "meeting.moreMenu"
                        isPresented: header.isMoreOpen
                        onDismissed: header.isMoreOpen = false
                        rows: header.isMoreOpen ? header.pageModel.moreMenu(header.actionsCollapsed) : []
                        onChosen: row => {
                            if (row.command === "toggleSearch") header.toggleSearch()
                            else header.pageModel.runCommand(row.command, row.argument)
                        }
                    }
                }
            }
        }

        InputField {
            objectName: "meeting.searchField"
            visible: header.isSearchOpen && header.pageModel.mode === "timeline"
            width: parent.width
            iconName: "search"
            label: header.labels.search
            placeholder: header.labels.search
            showsClearButton: true
            text: header.pageModel.query
            onTextChanged: header.pageModel.setQuery(text)
        }
    }

    Hairline {
        anchors.bottom: parent.bottom
        width: parent.width
    }
}
