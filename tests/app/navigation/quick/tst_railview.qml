import QtQuick
import QtTest
import Vellumo.UI
import Vellumo.Navigation
import VellumoTest

// The work rail over its real view model: one row per running item in order, cancel on job
// rows only, and the voices waiting for a name.
Item {
    id: scene
    width: 230
    height: 900

    RailView {
        id: rail
        width: 198
    }

    TestCase {
        name: "RailView"
        when: windowShown

        function init() { Core.reset() }

        function find(objectName, under) {
            return findChild(under || rail, objectName)
        }
        function rowsShown() {
            const found = []
            const repeater = find("rows")
            for (let i = 0; i < repeater.count; ++i) found.push(repeater.itemAt(i))
            return found
        }

        function test_nothingRunning() {
            verify(find("nothingRunning").visible)
            compare(rowsShown().length, 0)
            verify(!find("waitingSection").visible)
        }

        function test_rowsInOrderWithCancelOnJobsOnly() {
            Core.runJobs(false)
            const rows = rowsShown()
            compare(rows.length, 3)
            verify(!find("nothingRunning").visible)
            compare(rows[0].accessibilityId, "rail.download.diarizer")
            verify(!find("cancel", rows[0]).visible, "downloads have no cancel control")
            compare(find("title", rows[1]).text, "Weekly sync with the design team")
            verify(find("cancel", rows[1]).visible)
            verify(find("cancel", rows[2]).visible)
            compare(find("cancel", rows[1]).label, WorkRail.cancelLabel)
        }

        function test_cancelCallsOnceWithTheJobsFolderAndPipeline() {
            Core.runJobs(false)
            const review = rowsShown()[2]
            mouseClick(find("cancel", review))
            compare(Core.actions, ["cancel /archive/Sessions/2026-12-15 10.00.00/ review"])
            compare(rowsShown().length, 3, "the row stays until the next report removes it")
            Core.stopJobs()
            tryCompare(find("rows"), "count", 0)
            verify(find("nothingRunning").visible)
        }

        function test_keyboardCancel() {
            Core.runJobs(false)
            const cancel = find("cancel", rowsShown()[1])
            cancel.forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(Core.actions, ["cancel /archive/Sessions/2026-12-15 10.00.00/ transcription"])
        }

        function test_rowsKeepTheirDelegatesWhenThePaceChanges() {
            Core.runJobs(false)
            const before = rowsShown()
            verify(!find("paceNote", before[2]).visible)
            Core.runJobs(true)
            const after = rowsShown()
            compare(after[2], before[2], "the slow job keeps its row")
            compare(after[1], before[1])
            verify(find("paceNote", after[2]).visible)
            tryCompare(find("paceNote", after[2]), "opacity", 1)
        }

        function test_voicesWaitingForAName_data() {
            return [
                { tag: "none", count: 0, shows: false },
                { tag: "one", count: 1, shows: true, line: "1 voice to name" },
                { tag: "several", count: 3, shows: true, line: "3 voices to name" },
            ]
        }
        function test_voicesWaitingForAName(data) {
            Core.setUnnamedVoices(data.count)
            compare(find("waitingSection").visible, data.shows)
            if (!data.shows) return
            compare(find("voicesLine").text, data.line)
            mouseClick(find("nameVoices"))
            compare(Core.actions, ["name voices"])
            compare(Navigation.area, "people")
        }
    }
}
