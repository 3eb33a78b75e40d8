import QtQuick
import QtTest
import Vellumo.UI
import Vellumo.Navigation
import VellumoTest
import "../../../support/spoken.js" as Spoken

// The work rail over its real view model: one row per running item in order, cancel on job
// rows only, and the voices waiting for a name. Rows and controls are found as a screen
// reader user finds them, by role and the words they are named with; the identifiers are
// object names only.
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
            for (const row of rows)
                compare(row.Accessible.role, Accessible.Grouping)
            verify(!find("nothingRunning").visible)
            // Each row is named with its title in words; the identifier is its object name.
            for (const row of rows)
                verify(row.Accessible.name.length > 0 && !Spoken.isIdentifier(row.Accessible.name),
                       "a rail row is named " + row.Accessible.name)
            compare(rows[0].Accessible.name, find("title", rows[0]).text)
            compare(rows[0].objectName, "rail.download.diarizer")
            compare(Spoken.control(rows[0], Accessible.Button, WorkRail.cancelLabel), null, "downloads have no cancel control")
            compare(rows[1].Accessible.name, "Weekly sync with the design team")
            verify(Spoken.control(rows[1], Accessible.Button, WorkRail.cancelLabel))
            verify(Spoken.control(rows[2], Accessible.Button, WorkRail.cancelLabel))
        }

        function test_cancelCallsOnceWithTheJobsFolderAndPipeline() {
            Core.runJobs(false)
            const review = rowsShown()[2]
            mouseClick(Spoken.control(review, Accessible.Button, WorkRail.cancelLabel))
            compare(Core.actions, ["cancel /archive/Sessions/2026-12-15 10.00.00/ review"])
            compare(rowsShown().length, 3, "the row stays until the next report removes it")
            Core.stopJobs()
            tryCompare(find("rows"), "count", 0)
            verify(find("nothingRunning").visible)
        }

        function test_keyboardAndBusCancel_data() {
            return [{ tag: "Space" }, { tag: "Return" }, { tag: "press over the bus" }]
        }
        function test_keyboardAndBusCancel(data) {
            Core.runJobs(false)
            const cancel = Spoken.control(rowsShown()[1], Accessible.Button, WorkRail.cancelLabel)
            cancel.forceActiveFocus()
            if (data.tag === "Space") keyClick(Qt.Key_Space)
            else if (data.tag === "Return") keyClick(Qt.Key_Return)
            else cancel.accessiblePressAction()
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

        // A change of pace is animated, not jumped to: right after it the slot still has its old
        // height (an animation moves it at the next frames), then it settles, with the theme's
        // motion: 0.1 s on its curve, or 0.14 s linear with reduced motion. Going back on pace,
        // the note keeps its slow words while it shrinks away.
        function test_aChangeOfPaceIsAnimated_data() {
            const rows = []
            for (const reduced of [false, true])
                for (const [from, to] of [["onPace", "slow"], ["slow", "verySlow"], ["verySlow", "slow"], ["slow", "onPace"]])
                    rows.push({ tag: from + " to " + to + (reduced ? ", reduced motion" : ""), from: from, to: to, reduced: reduced })
            return rows
        }
        function test_aChangeOfPaceIsAnimated(data) {
            Theme.setInputs(false, false, false, data.reduced)
            Core.runJobsWithReviewAt(data.from)
            const review = rowsShown()[2]
            const slot = find("paceSlot", review)
            const note = find("paceNote", review)
            const motion = slot.motion
            verify(note && motion)
            tryVerify(() => !motion.running, 1000)
            const before = slot.height
            const words = note.Accessible.name
            Core.runJobsWithReviewAt(data.to)
            compare(rowsShown()[2], review, "the row keeps its delegate")
            verify(slot.height === before, "the slot jumped from " + before + " to " + slot.height)
            verify(motion.running, "no animation runs after the change of pace")
            compare(motion.duration, data.reduced ? 140 : 100)
            // The curve's control points: a straight line with reduced motion.
            compare(JSON.stringify(motion.easing.bezierCurve.map(v => Math.round(v * 100) / 100)),
                    JSON.stringify(data.reduced ? [0, 0, 1, 1, 1, 1] : [0.4, 0, 0.2, 1, 1, 1]))
            if (data.to === "onPace")
                compare(note.Accessible.name, words, "the note changed its words while leaving")
            tryVerify(() => !motion.running, 1000)
            if (data.to === "onPace") {
                compare(slot.height, 0)
                verify(!note.visible)
            } else {
                verify(slot.height > 0 && slot.height !== before, "the slot settled at " + slot.height)
                compare(slot.height, note.implicitHeight)
                tryCompare(note, "opacity", 1)
                compare(note.isVerySlow, data.to === "verySlow")
            }
            Theme.setInputs(false, false, false, false)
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
            // The two sections stand 20 points apart, as the rail's column spaces its blocks.
            const running = find("runningSection")
            const waiting = find("waitingSection")
            tryVerify(() => waiting.y - (running.y + running.height) === 20, 1000,
                      "the sections stand " + (waiting.y - (running.y + running.height)) + " points apart")
            const group = Spoken.control(rail, Accessible.Grouping, data.line)
            verify(group, "the voices are not a group named in words")
            compare(group.objectName, "rail.voices")
            const name = Spoken.control(group, Accessible.Button, WorkRail.voicesAction)
            verify(name, "no button named " + WorkRail.voicesAction)
            verify(!Spoken.isIdentifier(name.Accessible.description), "described as " + name.Accessible.description)
            name.accessiblePressAction()
            compare(Core.actions, ["name voices"])
            compare(Navigation.area, "people")
        }
    }
}
