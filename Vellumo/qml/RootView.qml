import QtQuick
import QtQuick.Controls.Basic as Basic
import QtQuick.Templates as T
import Vellumo.UI
import Vellumo.Live
import Vellumo.Navigation

// The main window's content: sidebar, content pane and work rail side by side, a header with
// the back control, the Ask pill and the window menu above the content, the destination the
// navigation names (or the recorder while a recording runs), the Ask panel over it all, and
// the introduction over everything until it is finished.
//
// The screens plug in as components; a destination without one shows nothing yet.
FocusScope {
    id: root
    objectName: "rootView"

    property Component meetingsPane: null
    property Component peoplePane: null
    property Component groupsPane: null
    property Component settingsPane: null
    // The recorder; without one, the live transcript of the recording.
    property Component recorderPane: null
    // The recorder's compact form for the sidebar, shown there while no tray holds it.
    property Component sidebarRecorder: null
    // What the collapsed Ask pill reports: {kind, question, elapsedSeconds, isSlow, count}.
    property var askPill: null
    // The Ask surface's current face, shown under the Ask bar in the Ask panel.
    property Component askFace: null
    // The first-run introduction; while it shows, nothing else takes input.
    property Component introduction: null

    // The Ask panel.
    property bool isAskOpen: false
    property string askDraft: ""
    readonly property bool showsIntroduction: WindowState.needsOnboarding && introduction !== null
    readonly property bool coversWithRecorder: WindowState.isRecording && Navigation.showsRecorder
    readonly property bool showsBack: !coversWithRecorder && Navigation.showsMeetingDetail
    readonly property alias shell: shell

    function toggleAsk() {
        if (showsIntroduction) return
        if (isAskOpen) closeAsk()
        else isAskOpen = true
    }
    // Ctrl+N: the Ask face starts a new, empty question, then the panel opens on it; the draft
    // in the bar stays as it was typed.
    signal askNewQuestion()
    function newAskQuestion() {
        if (showsIntroduction) return
        askNewQuestion()
        isAskOpen = true
    }
    // The Ask face drops a deletion waiting for its confirmation as the panel goes.
    function closeAsk() { isAskOpen = false }
    function back() { Navigation.closeMeeting() }
    function openSettings() { WindowState.openSettings() }
    function showAbout() { WindowState.showAbout() }
    function quit() { WindowState.quit() }

    Item {
        id: frame
        anchors.fill: parent
        enabled: !root.showsIntroduction
        // The introduction covers the whole window: what it covers is not on the
        // accessibility bus, nor in the keyboard's reach, while it shows.
        visible: !root.showsIntroduction

        AppShell {
            id: shell
            objectName: "appShell"
            anchors.fill: parent
            material: "glass"
            railVisibility: "automatic"

            sidebar: Sidebar {
                id: sidebarColumn
                objectName: "sidebar"
                // The frame is glass; the side columns on it are flat chrome.
                material: "flat"
                SidebarContent {
                    availableHeight: sidebarColumn.height - 48
                    traylessRecorder: root.sidebarRecorder
                    onSelect: area => Navigation.go(area)
                    onStartRecording: WindowState.startRecording()
                    onStopRecording: WindowState.stopRecording()
                    onOpenRecording: Navigation.openRecorder()
                }
            }
            content: Pane {
                objectName: "contentPane"
                scrolls: false
                Item {
                    anchors.fill: parent
                    Item {
                        id: header
                        objectName: "header"
                        x: 24
                        y: 16
                        width: parent.width - 48
                        height: Math.max(pill.implicitHeight, menuButton.height)

                        // Dragging the header's empty area moves the window, as its title bar does.
                        Item {
                            objectName: "headerDragRegion"
                            anchors.fill: parent
                            DragHandler {
                                target: null
                                onActiveChanged: if (active && root.Window.window) root.Window.window.startSystemMove()
                            }
                        }
                        IconButton {
                            id: backButton
                            objectName: "meeting.back"
                            visible: root.showsBack
                            iconName: "arrowLeft"
                            label: WindowState.backText
                            variant: "card"
                            size: "medium"
                            anchors.verticalCenter: parent.verticalCenter
                            onClicked: root.back()
                        }
                        AskPill {
                            id: pill
                            objectName: "askPill"
                            // Centred: the menu's room is kept on both sides, the back control sits in it.
                            readonly property real side: menuButton.width + 12
                            x: side
                            width: parent.width - 2 * side
                            anchors.verticalCenter: parent.verticalCenter
                            visible: !root.isAskOpen
                            draft: root.askDraft
                            showsShortcut: true
                            stateKind: root.askPill ? root.askPill.kind : "idle"
                            question: root.askPill ? root.askPill.question : ""
                            elapsedSeconds: root.askPill ? root.askPill.elapsedSeconds : 0
                            isSlow: root.askPill ? root.askPill.isSlow : false
                            count: root.askPill ? root.askPill.count : 0
                            onOpened: root.isAskOpen = true
                        }
                        IconButton {
                            id: menuButton
                            objectName: "windowMenuButton"
                            iconName: "ellipsis"
                            label: WindowState.menuText
                            variant: "card"
                            size: "medium"
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            onClicked: windowMenu.popup(menuButton, 0, menuButton.height + 4)
                        }
                        WindowMenu {
                            id: windowMenu
                        }
                        // While the menu is open the window behind it is a still picture,
                        // out of the keyboard's and the accessibility bus's reach.
                        ModalCurtain {
                            objectName: "windowMenuCurtain"
                            parent: T.Overlay.overlay
                            anchors.fill: parent
                            z: -1
                            active: windowMenu.opened
                        }
                    }
                    Loader {
                        id: destination
                        objectName: "destination"
                        anchors { top: header.bottom; topMargin: 8; left: parent.left; right: parent.right; bottom: parent.bottom }
                        readonly property string shown: root.coversWithRecorder ? "recorder" : Navigation.area
                        sourceComponent: {
                            switch (shown) {
                            case "recorder": return root.recorderPane !== null ? root.recorderPane : liveFallback
                            case "meetings": return root.meetingsPane
                            case "people": return root.peoplePane
                            case "groups": return root.groupsPane
                            case "settings": return root.settingsPane
                            }
                            return null
                        }
                    }
                }
            }
            rail: Rail {
                objectName: "rail"
                material: "flat"
                RailView {}
            }
        }

        // While the Ask panel is open the window under it is a still picture, out of the
        // keyboard's and the accessibility bus's reach; closing gives the focus back.
        ModalCurtain {
            objectName: "askCurtain"
            anchors.fill: shell
            behind: shell
            active: root.isAskOpen
        }
        AskPanel {
            id: askPanel
            anchors.fill: parent
            isOpen: root.isAskOpen
            enabled: root.isAskOpen
            focus: root.isAskOpen
            // The keyboard goes to the panel as it opens.
            onIsOpenChanged: if (isOpen) forceActiveFocus()
            pillTop: {
                const point = pill.mapToItem(askPanel, pill.width / 2, 0)
                return Qt.point(point.x, point.y)
            }
            bar: Component {
                AskPill {
                    isExpanded: true
                    draft: root.askDraft // qmllint disable unqualified
                    onDraftEdited: draftText => root.askDraft = draftText // qmllint disable unqualified
                }
            }
            content: root.askFace
            onClose: root.closeAsk()
        }
    }

    Component {
        id: liveFallback
        // The reader's place goes with the recording's stop: the finished meeting opens there.
        LiveTranscriptView {
            onPlaceReported: place => Navigation.setRecorderPlace(place)
        }
    }

    Loader {
        objectName: "introduction"
        anchors.fill: parent
        // Below a notice, which would otherwise stand over the introduction's headline.
        anchors.topMargin: notice.visible ? notice.y + notice.height + 16 : 0
        active: root.showsIntroduction
        sourceComponent: root.introduction
    }

    // A notice told once over everything, the introduction included, until dismissed.
    Banner {
        id: notice
        objectName: "window.notice"
        readonly property var info: WindowState.notice
        visible: info.title !== undefined
        z: 10
        anchors.top: parent.top
        anchors.topMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 48, 560)
        tone: "warning"
        title: visible ? info.title : ""
        message: visible ? info.message : undefined
        hasDismiss: false
        Accessible.role: Accessible.AlertMessage
        ActionButton {
            objectName: "window.notice.dismiss"
            text: notice.visible ? notice.info.dismissLabel : ""
            variant: "secondary"
            size: "small"
            onClicked: WindowState.dismissNotice()
        }
    }
}
