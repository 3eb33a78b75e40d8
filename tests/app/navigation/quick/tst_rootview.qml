import QtQuick
import QtTest
import Vellumo.UI
import Vellumo.Navigation
import VellumoTest

// The window's root view over the real view models: its columns at each width, the header's
// back control, the destinations, the recorder, the Ask panel and the introduction.
Item {
    id: scene
    width: 1600
    height: 900

    Component { id: meetings; Rectangle { objectName: "pane:meetings"; color: "transparent" } }
    Component { id: people; Rectangle { objectName: "pane:people"; color: "transparent" } }
    Component { id: recorder; Rectangle { objectName: "pane:recorder"; color: "transparent" } }
    Component { id: sidebarRecorder; Rectangle { objectName: "sidebarRecorderView"; implicitHeight: 80; color: "transparent" } }
    Component { id: introduction; Rectangle { objectName: "introductionView"; color: "white" } }
    Component {
        id: face
        Rectangle { objectName: "askFace"; implicitHeight: 120; color: "transparent" }
    }

    TestCase {
        id: test
        name: "RootView"
        when: windowShown

        property var view: null

        function init() {
            Core.reset()
            const component = Qt.createComponent(Core.rootViewUrl())
            compare(component.status, Component.Ready, component.errorString())
            view = component.createObject(scene, { width: 1350, height: 840, meetingsPane: meetings, peoplePane: people,
                                                   recorderPane: recorder, askFace: face })
            verify(view)
            waitForRendering(view)
        }
        function cleanup() {
            view.destroy()
            view = null
        }
        function find(objectName, under) { return findChild(under || view, objectName) }
        // The recording card, made only while recording.
        function card() { return find("recordingCardLoader").item }

        function test_columnsAtEachWidth_data() {
            return [
                { tag: "minimum", width: 900, rail: false },
                { tag: "just below the rail", width: 1099, rail: false },
                { tag: "rail appears", width: 1100, rail: true },
                { tag: "default", width: 1350, rail: true },
                { tag: "wide", width: 1600, rail: true },
            ]
        }
        function test_columnsAtEachWidth(data) {
            view.width = data.width
            waitForRendering(view)
            const sidebar = find("sidebar")
            const content = find("contentPane")
            const rail = find("rail")
            const origin = content.mapToItem(view, 0, 0)
            compare(sidebar.width, 220)
            compare(origin.x, 220)
            compare(rail.visible && view.shell.showsRail, data.rail)
            compare(content.width, data.width - 220 - (data.rail ? 230 : 0))
            compare(content.height, view.height)
            if (data.rail) compare(rail.mapToItem(view, 0, 0).x, data.width - 230)
            // The header spans the content, its pill centred in it.
            const pill = find("askPill")
            const pillCentre = pill.mapToItem(view, pill.width / 2, 0).x
            fuzzyCompare(pillCentre, 220 + content.width / 2, 1)
        }

        function test_destinationsFollowTheSidebar() {
            compare(find("destination").item.objectName, "pane:meetings")
            verify(find("nav:meetings").isActive)
            mouseClick(find("nav:people"))
            compare(Navigation.area, "people")
            compare(find("destination").item.objectName, "pane:people")
            verify(find("nav:people").isActive)
            verify(!find("nav:meetings").isActive)
            // A destination without a screen yet shows nothing.
            mouseClick(find("nav:groups"))
            compare(find("destination").item, null)
        }

        function test_backControlOnAMeetingPage() {
            verify(!find("back").visible)
            Core.openMeeting("2026-12-15 10.00.00")
            verify(find("back").visible)
            mouseClick(find("back"))
            compare(Navigation.meeting, "")
            verify(!find("back").visible)
        }

        function test_recorderCoversTheContentWhileRecording() {
            Core.openMeeting("2026-12-15 10.00.00")
            Core.record(false)
            compare(find("destination").item.objectName, "pane:recorder")
            verify(!find("back").visible, "no back control over the recorder")
            verify(card() && card().visible)
            verify(!find("recordNow").visible)
            compare(card().context, "Started by you")
            // Choosing the meetings destination uncovers the page; the card brings the recorder back.
            mouseClick(find("nav:meetings"))
            compare(find("destination").item.objectName, "pane:meetings")
            verify(find("back").visible)
            card().open()
            compare(find("destination").item.objectName, "pane:recorder")
        }

        function test_sidebarCarriesTheRecorderWithoutATray() {
            view.sidebarRecorder = sidebarRecorder
            compare(find("sidebarRecorderView"), null, "the tray holds the recorder")
            Core.setHasTrayHost(false)
            verify(find("sidebarRecorderView"))
            // The block has its own record button: it stands in for the sidebar's.
            verify(!find("recordNow").visible)
            // While recording the recording card shows, as with a tray, and the block goes.
            Core.record(true)
            tryVerify(() => find("sidebarRecorderView") === null)
            verify(card() && card().visible)
            Core.stopRecording()
            tryVerify(() => find("sidebarRecorderView") !== null)
            Core.setHasTrayHost(true)
            verify(find("recordNow").visible)
            tryVerify(() => find("sidebarRecorderView") === null)
        }

        function test_recordButtonAndStop() {
            verify(find("recordNow").visible)
            mouseClick(find("recordNow"))
            Core.record(true)
            card().stop()
            compare(Core.actions, ["start recording", "stop recording"])
        }

        function test_askPanelOpensAndCloses() {
            verify(!find("askPanel").visible)
            view.toggleAsk()
            verify(find("askPanel").visible)
            waitForRendering(view)
            const card = find("askCard")
            const pill = find("askPill")
            // The card is centred on where the pill is and starts 8 points above it.
            fuzzyCompare(card.x + card.width / 2, pill.mapToItem(find("askPanel"), pill.width / 2, 0).x, 1)
            compare(card.y, Math.max(0, pill.mapToItem(find("askPanel"), 0, 0).y - 8))
            tryCompare(find("face"), "height", 120)
            // A click on the card keeps it open; one on the tint below the pill closes it.
            mouseClick(card, card.width / 2, card.height - 4)
            verify(view.isAskOpen)
            mouseClick(find("askPanel"), 20, view.height - 20)
            verify(!view.isAskOpen)
            view.newAskQuestion()
            verify(view.isAskOpen)
            keyClick(Qt.Key_Escape)
            verify(!view.isAskOpen)
        }

        function test_introductionHoldsTheWindow() {
            view.introduction = introduction
            Core.setNeedsOnboarding(true)
            verify(find("introductionView"))
            view.toggleAsk()
            verify(!view.isAskOpen, "Ask does not open under the introduction")
            mouseClick(find("nav:people"))
            compare(Navigation.area, "meetings", "no destination can be chosen")
            Core.setNeedsOnboarding(false)
            tryVerify(() => find("introductionView") === null)
            mouseClick(find("nav:people"))
            compare(Navigation.area, "people")
        }

        function test_windowMenu() {
            const menu = find("windowMenu")
            mouseClick(find("windowMenuButton"))
            tryVerify(() => menu.opened)
            const names = () => { const all = []; for (let i = 0; i < menu.count; ++i) all.push(menu.itemAt(i).objectName); return all }
            compare(names(), ["about", "settings", "", "quit"], "no update check where no updater exists")
            menu.close()
            Core.setHasUpdater(true)
            compare(names(), ["about", "settings", "checkForUpdates", "", "quit"])
            for (const index of [0, 1, 2, 4]) menu.itemAt(index).triggered()
            compare(Core.actions, ["about", "settings", "check for updates", "quit"])
            Core.setHasUpdater(false)
            compare(names(), ["about", "settings", "", "quit"])
        }
    }
}
