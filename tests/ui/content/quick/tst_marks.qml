import QtQuick
import QtTest
import Vellumo.UI

// Empty states and their mark, the pace note, the status indicator and the thinking dots.
Item {
    id: root
    width: 600
    height: 500

    Component { id: emptyComponent; EmptyState { width: 600; title: "No meetings yet" } }
    Component { id: markComponent; EmptyStateMark {} }
    Component { id: paceComponent; PaceNote { width: 300 } }
    Component { id: statusComponent; StatusIndicator {} }
    Component { id: dotsComponent; ThinkingDots {} }

    TestCase {
        name: "EmptyState"
        when: windowShown
        function init() { Theme.setInputs(false, false, false, false) }

        function test_markOrIconAndTheirColours() {
            const state = createTemporaryObject(emptyComponent, root, { isCompact: true })
            verify(findChild(state, "mark").visible)
            verify(!findChild(state, "icon").visible)
            compare(findChild(state, "mark").width, 26)
            state.iconName = "search"
            verify(!findChild(state, "mark").visible)
            compare(findChild(state, "icon").size, 22)
            compare(findChild(state, "icon").color, Theme.colors.highlightHover)
            for (const variant of ["noMatch", "unavailable", "checking"]) {
                state.variant = variant
                compare(findChild(state, "icon").color, Theme.colors.textTertiary, variant)
            }
            state.isCompact = false
            compare(findChild(state, "icon").size, 28)
        }

        function test_messageWrapsWithinFourHundred() {
            const state = createTemporaryObject(emptyComponent, root)
            verify(!findChild(state, "message").visible)
            const bare = state.implicitHeight
            state.message = "Recordings you make appear here with their transcripts, summaries and the people who spoke in them, newest first."
            tryVerify(() => state.implicitHeight > bare)
            compare(findChild(state, "message").width, 400)
            verify(findChild(state, "message").lineCount > 1)
        }

        function test_markSizesBarsAndStillCheckingLook() {
            const regular = createTemporaryObject(markComponent, root, { variant: "unavailable" })
            compare(regular.width, 36)
            fuzzyCompare(regular.height, 19.728, 0.001)
            compare(regular.bars.length, 6)
            const noMatch = createTemporaryObject(markComponent, root, { variant: "noMatch" })
            compare(noMatch.bars.filter(b => b.isOutlined).length, 1)
            Theme.setInputs(false, false, false, true)
            const still = createTemporaryObject(markComponent, root, { variant: "checking" })
            wait(100)
            verify(!still.pulses)
            compare(still.time, 0)
            Theme.setInputs(false, false, false, false)
            const moving = createTemporaryObject(markComponent, root, { variant: "checking" })
            verify(moving.pulses)
            tryVerify(() => moving.time > 0.2)
            verify(moving.Accessible.ignored)
        }
    }

    TestCase {
        name: "PaceNote"
        when: windowShown
        function init() { Theme.setInputs(false, false, false, false) }

        function test_paceDecidesLinesAndBox() {
            const note = createTemporaryObject(paceComponent, root)
            verify(!note.visible)
            compare(note.implicitHeight, 0)
            note.pace = "slow"
            verify(note.visible)
            verify(!findChild(note, "advice").visible)
            compare(findChild(note, "box").color, Qt.rgba(0, 0, 0, 0))
            compare(findChild(note, "title").parent.x, 19)
            note.pace = "verySlow"
            verify(findChild(note, "advice").visible)
            compare(findChild(note, "box").color, Theme.colors.highlightTint)
            compare(findChild(note, "title").parent.y, 8)
            // The gauge centres on the title line, not on both lines.
            const title = findChild(note, "title")
            const gauge = findChild(note, "gauge")
            fuzzyCompare(gauge.y + gauge.height / 2, 8 + title.height / 2, 0.01)
            compare(note.Accessible.name, ContentRules.paceLines("verySlow").join(" "))
        }
    }

    TestCase {
        name: "StatusIndicator"
        when: windowShown
        function init() { Theme.setInputs(false, false, false, false) }

        function test_displaysAndTexts() {
            const dot = createTemporaryObject(statusComponent, root, { status: "done" })
            verify(!findChild(dot, "text").visible)
            compare(findChild(dot, "circle").width, 8)
            compare(dot.Accessible.name, ContentRules.statusText("done", undefined))
            const badge = createTemporaryObject(statusComponent, root, { status: "failed", display: "badge", label: "Not ready" })
            verify(findChild(badge, "text").visible)
            compare(findChild(badge, "text").color, Theme.colors.statusFailed)
            compare(findChild(badge, "glyph").size, 11)
            compare(badge.Accessible.description, "")
            const empty = createTemporaryObject(statusComponent, root, { display: "badge", label: "" })
            compare(empty.Accessible.name, "")
            const working = createTemporaryObject(statusComponent, root, { status: "working", display: "inline" })
            verify(findChild(working, "spinner").visible)
            compare(working.Accessible.description, ContentRules.jobReported())
        }

        function test_recordingDotPulsesUnlessMotionIsReduced() {
            const moving = createTemporaryObject(statusComponent, root, { status: "recording" })
            tryVerify(() => findChild(moving, "circle").opacity < 0.95, 2500)
            Theme.setInputs(false, false, false, true)
            const still = createTemporaryObject(statusComponent, root, { status: "recording" })
            wait(300)
            compare(findChild(still, "circle").opacity, 1)
        }
    }

    TestCase {
        name: "ThinkingDots"
        when: windowShown

        function test_stillUnderReducedMotionAndWavingOtherwise() {
            Theme.setInputs(false, false, false, true)
            const still = createTemporaryObject(dotsComponent, root)
            wait(200)
            for (let i = 0; i < 3; ++i) {
                compare(findChild(still, "dot" + i).opacity, 1)
                compare(findChild(still, "dot" + i).width, 4)
            }
            Theme.setInputs(false, false, false, false)
            const moving = createTemporaryObject(dotsComponent, root)
            tryVerify(() => findChild(moving, "dot0").opacity > 0.9, 2000)
            tryVerify(() => findChild(moving, "dot0").opacity < 0.5, 2000)
        }
    }
}
