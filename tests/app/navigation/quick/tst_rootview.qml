import QtQuick
import QtTest
import Vellumo.UI
import Vellumo.Navigation
import VellumoTest
import "../../../support/spoken.js" as Spoken

// The window's root view over the real view models: its columns at each width, the header's
// back control, the destinations, the recorder, the Ask panel and the introduction. Controls
// are found as a screen reader user finds them: by role and the words they are named with.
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
        // As the Ask face does, it may choose another face as it comes into view.
        Rectangle {
            objectName: "askFace"
            property string faceKey: "allQuestions:"
            property string faceOnShowing: ""
            implicitHeight: 120
            color: "transparent"
            onVisibleChanged: if (visible && faceOnShowing !== "") faceKey = faceOnShowing
        }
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
        // A shown control by its role and words.
        function control(role, name) { return Spoken.control(view, role, name) }
        function label(area) { return WindowState.destinations.find(d => d.area === area).label }
        // A destination row says its count after its label when it has one.
        function destination(area) { return control(Accessible.Button, new RegExp("^" + label(area) + "( \\d+)?$")) }
        function back() { return control(Accessible.Button, WindowState.backText) }
        function recordNow() { return control(Accessible.Button, WindowState.recordNowText) }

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
            verify(destination("meetings").Accessible.selected)
            mouseClick(destination("people"))
            compare(Navigation.area, "people")
            compare(find("destination").item.objectName, "pane:people")
            verify(destination("people").Accessible.selected)
            verify(!destination("meetings").Accessible.selected)
            // A press over the accessibility bus chooses as a click does.
            destination("meetings").accessiblePressAction()
            compare(Navigation.area, "meetings")
            // A destination without a screen yet shows nothing.
            mouseClick(destination("groups"))
            compare(find("destination").item, null)
        }

        function test_backControlOnAMeetingPage() {
            compare(back(), null)
            Core.openMeeting("2026-12-15 10.00.00")
            verify(back(), "no button named " + WindowState.backText)
            verify(!Spoken.isIdentifier(back().Accessible.description), "described as " + back().Accessible.description)
            // Return works on it as Space and a click do.
            back().forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            compare(Navigation.meeting, "")
            compare(back(), null)
        }

        function test_recorderCoversTheContentWhileRecording() {
            Core.openMeeting("2026-12-15 10.00.00")
            Core.record(false)
            compare(find("destination").item.objectName, "pane:recorder")
            compare(back(), null, "no back control over the recorder")
            verify(card() && card().visible)
            compare(recordNow(), null)
            compare(card().context, "Started by you")
            // Choosing the meetings destination uncovers the page; the card brings the recorder back.
            mouseClick(destination("meetings"))
            compare(find("destination").item.objectName, "pane:meetings")
            verify(back())
            const heading = findChild(card(), "elapsed")
            mouseClick(heading)
            compare(find("destination").item.objectName, "pane:recorder")
        }

        function test_recordingCardFromTheKeyboardAndTheBus_data() {
            return [{ tag: "Return", key: Qt.Key_Return }, { tag: "Space", key: Qt.Key_Space },
                    { tag: "press over the bus", key: 0 }]
        }
        function test_recordingCardFromTheKeyboardAndTheBus(data) {
            Core.record(false)
            mouseClick(destination("meetings"))
            compare(find("destination").item.objectName, "pane:meetings")
            // The card is found by its words, after the destinations in the Tab order and before
            // its own stop button.
            const opener = control(Accessible.Grouping, Chrome.recordingCardShow())
            verify(opener, "no recording card named " + Chrome.recordingCardShow())
            compare(opener.objectName, "recording.sidebar.card")
            const stop = control(Accessible.Button, Chrome.stopLabel())
            destination("settings").forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab)
            verify(opener.activeFocus, "Tab after the last destination does not reach the card")
            verify(findChild(opener, "focusRing").visible)
            if (data.key) keyClick(data.key)
            else opener.Accessible.pressAction()
            compare(find("destination").item.objectName, "pane:recorder")
            compare(Core.actions, [])
            keyClick(Qt.Key_Tab)
            verify(stop.activeFocus, "Tab from the card does not reach its stop button")
        }

        function test_sidebarCarriesTheRecorderWithoutATray() {
            view.sidebarRecorder = sidebarRecorder
            compare(find("sidebarRecorderView"), null, "the tray holds the recorder")
            Core.setHasTrayHost(false)
            verify(find("sidebarRecorderView"))
            // The block has its own record button: it stands in for the sidebar's.
            compare(recordNow(), null)
            // While recording the recording card shows, as with a tray, and the block goes.
            Core.record(true)
            tryVerify(() => find("sidebarRecorderView") === null)
            verify(card() && card().visible)
            Core.stopRecording()
            tryVerify(() => find("sidebarRecorderView") !== null)
            Core.setHasTrayHost(true)
            verify(recordNow())
            tryVerify(() => find("sidebarRecorderView") === null)
        }

        function test_recordButtonAndStop() {
            verify(recordNow())
            verify(!Spoken.isIdentifier(recordNow().Accessible.description), "described as " + recordNow().Accessible.description)
            recordNow().accessiblePressAction()
            Core.record(true)
            // The stop button ends the recording; its press does not open the recorder as well.
            mouseClick(destination("people"))
            waitForRendering(view)
            mouseClick(control(Accessible.Button, Chrome.stopLabel()))
            compare(Core.actions, ["start recording", "stop recording"])
            compare(Navigation.area, "people")
            compare(find("destination").item.objectName, "pane:people")
        }

        function test_askPanelOpensAndCloses() {
            compare(control(Accessible.Dialog, WindowState.askPanelText), null)
            const opener = destination("people")
            opener.forceActiveFocus(Qt.TabFocusReason)
            view.toggleAsk()
            verify(control(Accessible.Dialog, WindowState.askPanelText), "no Ask panel named in words")
            // The question field has the keyboard, and the window under the panel is off the
            // accessibility bus while it is open.
            tryVerify(() => { const f = view.Window.activeFocusItem; return f && f.Accessible.role === Accessible.EditableText })
            tryVerify(() => !view.shell.visible)
            compare(control(Accessible.Button, WindowState.menuText), null)
            waitForRendering(view)
            const card = find("askCard")
            const pill = find("askPill")
            // The card is centred on where the pill is and starts 8 points above it.
            fuzzyCompare(card.x + card.width / 2, pill.mapToItem(find("ask.panel"), pill.width / 2, 0).x, 1)
            compare(card.y, Math.max(0, pill.mapToItem(find("ask.panel"), 0, 0).y - 8))
            tryCompare(find("face"), "height", 120)
            // A click on the card keeps it open; one on the tint below the pill closes it.
            mouseClick(card, card.width / 2, card.height - 4)
            verify(view.isAskOpen)
            mouseClick(find("ask.panel"), 20, view.height - 20)
            verify(!view.isAskOpen)
            tryVerify(() => view.shell.visible)
            tryVerify(() => opener.activeFocus, 2000, "the focus did not return to where it was")
            view.newAskQuestion()
            verify(view.isAskOpen)
            keyClick(Qt.Key_Escape)
            verify(!view.isAskOpen)
        }

        function test_askPanelFadesInAndOut_data() {
            return [{ tag: "motion", reduce: false }, { tag: "reduced motion", reduce: true }]
        }
        function test_askPanelFadesInAndOut(data) {
            Theme.setInputs(false, false, false, data.reduce)
            const panel = find("ask.panel")
            const card = find("askCard")
            compare(panel.visible, false)
            // A closed card rests just under its size, except under reduced motion.
            tryCompare(card, "scale", data.reduce ? 1 : 0.96)
            view.toggleAsk()
            verify(panel.visible, "shown as the opening starts")
            verify(panel.opacity < 1, "the panel fades in")
            // The card grows from just under its size, except under reduced motion.
            compare(card.scale < 1, !data.reduce)
            tryCompare(panel, "opacity", 1)
            tryCompare(card, "scale", 1)
            view.toggleAsk()
            verify(panel.visible, "the panel fades out before it goes")
            tryVerify(() => !panel.visible)
            Theme.setInputs(false, false, false, false)
        }

        function test_aNewFaceComesInWithTheFaceAnimation_data() {
            return [{ tag: "motion", reduce: false }, { tag: "reduced motion", reduce: true }]
        }
        function test_aNewFaceComesInWithTheFaceAnimation(data) {
            Theme.setInputs(false, false, false, data.reduce)
            const content = find("faceContent")
            // The face the panel opens on comes with the card, also one chosen as it shows.
            content.item.faceOnShowing = "session:1"
            view.toggleAsk()
            compare(content.item.faceKey, "session:1")
            compare(content.opacity, 1)
            compare(content.y, 0)
            tryCompare(find("ask.panel"), "opacity", 1)
            content.item.faceKey = "composing:1"
            // It fades in, and rises 6 points into place unless motion is reduced.
            verify(content.opacity < 1, "the new face does not fade in")
            compare(content.y > 0, !data.reduce)
            verify(content.y <= 6)
            tryCompare(content, "opacity", 1)
            tryCompare(content, "y", 0)
            view.toggleAsk()
            Theme.setInputs(false, false, false, false)
        }

        function test_newQuestionShowsAnEmptyQuestionWhetherOrNotThePanelIsOpen() {
            let asked = 0
            const count = () => ++asked
            view.askNewQuestion.connect(count)
            // Closed: the face is asked for a new question, then the panel opens on it.
            view.newAskQuestion()
            verify(view.isAskOpen)
            compare(asked, 1)
            // Open: asked again; the draft in the bar stays as it was typed.
            view.askDraft = "half a question"
            view.newAskQuestion()
            verify(view.isAskOpen)
            compare(asked, 2)
            compare(view.askDraft, "half a question")
            // Toggled shut, and not asked while the introduction holds the window.
            view.toggleAsk()
            verify(!view.isAskOpen)
            view.askNewQuestion.disconnect(count)
        }

        function test_introductionHoldsTheWindow() {
            view.introduction = introduction
            Core.setNeedsOnboarding(true)
            verify(find("introductionView"))
            view.toggleAsk()
            verify(!view.isAskOpen, "Ask does not open under the introduction")
            // Nor does a new question start (Ctrl+N) behind it.
            let asked = 0
            const count = () => { asked += 1 }
            view.askNewQuestion.connect(count)
            view.newAskQuestion()
            view.askNewQuestion.disconnect(count)
            compare(asked, 0, "a new question started under the introduction")
            verify(!view.isAskOpen, "Ask opens for a new question under the introduction")
            // Nothing under the introduction is shown to the keyboard or the accessibility bus.
            for (const area of ["meetings", "people", "settings"])
                compare(destination(area), null, label(area) + " is reachable under the introduction")
            compare(recordNow(), null)
            compare(control(Accessible.Button, WindowState.menuText), null)
            Core.setNeedsOnboarding(false)
            tryVerify(() => find("introductionView") === null)
            mouseClick(destination("people"))
            compare(Navigation.area, "people")
        }

        // The notice of a damaged settings file stands above the introduction, not over its headline.
        function test_aNoticeLeavesTheIntroductionUncovered() {
            view.introduction = introduction
            Core.setNeedsOnboarding(true)
            Core.showSettingsDamaged()
            const notice = find("window.notice")
            tryVerify(() => notice.visible)
            const intro = find("introductionView")
            verify(intro)
            const noticeBottom = notice.mapToItem(view, 0, notice.height).y
            const introTop = intro.mapToItem(view, 0, 0).y
            verify(introTop >= noticeBottom, "the notice (to " + noticeBottom + ") covers the introduction (from " + introTop + ")")
            WindowState.dismissNotice()
            tryVerify(() => !notice.visible)
            tryVerify(() => intro.mapToItem(view, 0, 0).y === 0, 2000, "without a notice the introduction fills the window")
            Core.setNeedsOnboarding(false)
        }

        function test_windowMenu() {
            const menu = find("windowMenu")
            const button = control(Accessible.Button, WindowState.menuText)
            button.forceActiveFocus(Qt.TabFocusReason)
            button.accessiblePressAction()
            tryVerify(() => menu.opened)
            // The window behind the open menu is off the accessibility bus.
            tryVerify(() => !view.visible)
            keyClick(Qt.Key_Escape)
            tryVerify(() => view.visible)
            tryVerify(() => button.activeFocus, 2000, "the focus did not return to the menu button")
            mouseClick(button)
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
