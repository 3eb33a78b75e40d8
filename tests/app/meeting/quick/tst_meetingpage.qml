import QtQuick
import QtTest
import Vellumo.UI
import Vellumo.Meeting
import VellumoTest

// The meeting page over the real page model and real meeting folders.
Item {
    id: root
    width: 900
    height: 640

    Component {
        id: pageComponent
        MeetingPage {
            width: root.width
            height: root.height
        }
    }

    TestCase {
        name: "MeetingPage"
        when: windowShown

        function openPage(path) {
            const page = createTemporaryObject(pageComponent, root, { meetingPath: path })
            verify(page)
            tryCompare(page.model, "loaded", true)
            return page
        }
        function child(page, name) {
            const found = findChild(page, name)
            verify(found, name)
            return found
        }

        function init() {
            Theme.setInputs(false, false, false, false)
        }

        function test_showsTheTranscriptAndTitle() {
            const page = openPage(Archive.meeting("shows"))
            compare(page.model.title, "Budget review")
            tryCompare(page.model.lines, "count", 3)
            verify(!child(page, "meeting.state").visible)
            verify(child(page, "meeting.lines").visible)
            verify(!child(page, "meeting.failure").visible)
            tryCompare(page.model, "canPlay", true)
            verify(!child(page, "meeting.audioNotice").visible)
        }

        function test_aPageNamedOnlyByItsIdReadsTheArchivesFolderAndNothingElse() {
            Archive.supportMeeting("Sessions/2026.03.01-1000")
            const page = createTemporaryObject(pageComponent, root, { meetingId: "2026.03.01-1000" })
            verify(page)
            tryCompare(page.model, "loaded", true)
            compare(page.model.title, "Budget review")
            // Names that are not one folder of the archive open nothing, even where a folder is.
            Archive.supportMeeting("outside")
            const ids = ["../outside", "Sessions/2026.03.01-1000", "..", "."]
            const others = ids.map(id => createTemporaryObject(pageComponent, root, { meetingId: id }))
            // Longer than the archive's own meeting took to load above.
            wait(1500)
            for (let i = 0; i < ids.length; ++i)
                verify(!others[i].model.loaded, ids[i])
        }

        function test_anUnreadableTranscriptShowsItsState() {
            const page = openPage(Archive.unreadableMeeting("unreadable"))
            const state = child(page, "meeting.state")
            verify(state.visible)
            verify(state.title !== "")
            verify(!child(page, "meeting.lines").visible)
            // Neither track is there: the tape says so and cannot play.
            tryCompare(child(page, "meeting.audioNotice"), "visible", true)
            verify(!page.model.canPlay)
        }

        function test_typingATitleSettlesAndEscapePutsTheOldOneBack() {
            const path = Archive.meeting("rename")
            const page = openPage(path)
            const field = child(page, "meeting.title")
            const input = findChild(field, "input")
            mouseClick(input)
            tryCompare(page.model, "isRenaming", true)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            keyClick("Q")
            keyClick("3")
            tryVerify(() => Archive.readFile(path + "/meeting.json").indexOf("\"Q3\"") >= 0, 2000)
            keyClick(Qt.Key_Escape)
            tryCompare(page.model, "isRenaming", false)
            verify(Archive.readFile(path + "/meeting.json").indexOf("Budget review") >= 0)
            compare(page.model.title, "Budget review")
        }

        function test_returnKeepsTheNewTitle() {
            const path = Archive.meeting("keep")
            const page = openPage(path)
            mouseClick(findChild(child(page, "meeting.title"), "input"))
            keyClick(Qt.Key_A, Qt.ControlModifier)
            keyClick("P")
            keyClick("i")
            keyClick(Qt.Key_Return)
            tryCompare(page.model, "isRenaming", false)
            compare(page.model.title, "Pi")
            verify(Archive.readFile(path + "/meeting.json").indexOf("\"Pi\"") >= 0)
        }

        function test_aDamagedMeetingFileIsRepairedOnRequest() {
            const path = Archive.meeting("damaged", "{\"title\": ")
            const page = openPage(path)
            page.model.beginRename()
            page.model.editTitle("Planning")
            page.model.finishRename()
            const banner = child(page, "meeting.failure")
            tryCompare(banner, "visible", true)
            const recover = child(page, "meeting.recover")
            verify(recover.visible)
            compare(Archive.readFile(path + "/meeting.json"), "{\"title\": ")
            mouseClick(recover)
            tryCompare(banner, "visible", false)
            verify(Archive.readFile(path + "/meeting.json").indexOf("Planning") >= 0)
            compare(page.model.title, "Planning")
        }

        function test_deletionAsksNamingTheMeetingAndCancelKeepsIt() {
            const path = Archive.meeting("delete")
            const page = openPage(path)
            const rowsBefore = Archive.removedRows()
            mouseClick(child(page, "meeting.delete"))
            let dialog = null
            tryVerify(() => (dialog = findChild(page, "meeting.confirmDelete")) !== null)
            verify(dialog.title.indexOf("Budget review") >= 0, dialog.title)
            keyClick(Qt.Key_Escape)
            tryCompare(page.model, "isConfirmingDelete", false)
            verify(Archive.exists(path))

            mouseClick(child(page, "meeting.delete"))
            tryVerify(() => (dialog = findChild(page, "meeting.confirmDelete")) !== null)
            const deleted = signalSpy.createObject(root, { target: page, signalName: "meetingDeleted" })
            mouseClick(findChild(dialog, "confirm"))
            tryCompare(deleted, "count", 1)
            verify(!Archive.exists(path))
            compare(Archive.removedRows(), rowsBefore + 1)
        }

        function test_playStartsFromTheTapeAndALine() {
            const page = openPage(Archive.meeting("play"))
            tryCompare(page.model, "canPlay", true)
            const before = Archive.playbacksStarted()
            mouseClick(child(page, "meeting.play"))
            tryCompare(page.model, "isPlaying", true)
            compare(Archive.playbacksStarted(), before + 1)
            mouseClick(child(page, "meeting.play"))
            tryCompare(page.model, "isPlaying", false)
            page.model.playLine(2)
            tryCompare(page.model, "isPlaying", true)
            compare(page.model.position, 9)
            compare(page.model.activeLine, 2)
        }

        function test_screenshots_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }
        function test_screenshots(data) {
            Theme.setInputs(data.dark, false, false, false)
            const page = openPage(Archive.meeting("look-" + data.tag))
            tryCompare(page.model.lines, "count", 3)
            tryVerify(() => page.model.duration > 0 && page.model.bars.length > 0)
            waitForRendering(page)
            const path = Archive.screenshotPath("meeting-page-" + data.tag)
            grabImage(page).save(path)
            verify(Archive.exists(path))
        }
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }
}
