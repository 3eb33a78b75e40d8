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
    Component { id: chipComponent; Chip { label: "Ana Lima"; kind: "person" } }
    Component {
        id: blockComponent
        MachineBlock { width: 400; description: "Written by a model from the meeting index"; Text { text: "Short line" } }
    }

    Component {
        id: resultComponent
        MeetingResultRow { width: 400; title: "Weekly sync"; date: "3 May 2026, 10:00"; duration: "42:10"; participants: ["Ana", "Ben"]; accessibilityHint: "Opens the transcript" }
    }
    Component { id: provenanceComponent; Provenance { width: 300; text: "Read 4 meetings"; iconName: "filter" } }

    Component {
        id: quotedComponent
        QuotedLine { width: 480; time: "00:12"; speaker: "Ana Lima"; lineText: "We ship the beta on Friday." }
    }

    TestCase {
        name: "QuotedLine"
        when: windowShown
        function init() { Theme.setInputs(false, false, false, false) }

        function test_flashFadesAndPlayingKeepsTheTint() {
            const line = createTemporaryObject(quotedComponent, root, { isHighlighted: true })
            const tint = findChild(line, "tint")
            verify(tint.opacity > 0.9)
            tryVerify(() => tint.opacity < 0.05, 2500)
            line.isPlaying = true
            line.isHighlighted = false
            line.isHighlighted = true
            tryCompare(tint, "opacity", 1)
            wait(400)
            compare(tint.opacity, 1)
            tryCompare(findChild(line, "playingBar"), "opacity", 1)
            // Clearing the highlight drops the flash at once.
            line.isPlaying = false
            line.isHighlighted = false
            tryCompare(tint, "opacity", 0)
        }

        function test_markersSpeakerAndDensities() {
            const line = createTemporaryObject(quotedComponent, root, { isReviewed: true, isUncertain: true })
            const reviewed = findChild(line, "reviewedMarker")
            const uncertain = findChild(line, "uncertainMarker")
            verify(reviewed.visible && uncertain.visible)
            verify(reviewed.x < uncertain.x)
            compare(reviewed.Accessible.name, ContentRules.reviewedLabel(undefined))
            mouseClick(reviewed)
            verify(line.showsOriginal)
            compare(uncertain.Accessible.name, ContentRules.uncertainLabel())
            line.isSpeakerProvisional = true
            verify(findChild(line, "speaker").font.italic)
            compare(findChild(line, "speaker").color, Theme.colors.textTertiary)
            line.pendingSpeaker = "speaker-2"
            verify(!findChild(line, "speaker").visible)
            verify(findChild(line, "placeholder").visible)
            line.isDraft = true
            compare(findChild(line, "text").color, Theme.colors.textTertiary)
            line.density = "snippet"
            line.lineText = "A long line that cannot fit on one row of this narrow quote and so ends in an ellipsis somewhere before its end"
            verify(findChild(line, "snippet").visible)
            verify(findChild(line, "snippet").truncated)
            line.density = "compact"
            verify(findChild(line, "text").lineCount > 1)
        }

        function test_selectableLineTakesPressesAnywhere() {
            const line = createTemporaryObject(quotedComponent, root, { isSelectable: true })
            let selects = 0
            line.selected.connect(() => ++selects)
            mouseClick(line, line.width - 3, 3)
            compare(selects, 1)
            const plain = createTemporaryObject(quotedComponent, root)
            let none = 0
            plain.selected.connect(() => ++none)
            mouseClick(plain, plain.width - 3, 3)
            compare(none, 0)
        }
    }

    TestCase {
        name: "MeetingResultRow"
        when: windowShown
        function init() { Theme.setInputs(false, false, false, false) }

        function test_selectableRowLightsOnHoverAndFocus() {
            const row = createTemporaryObject(resultComponent, root)
            const background = findChild(row, "background")
            compare(background.color, Theme.colors.bgSurface)
            verify(findChild(row, "chevron").visible)
            let selects = 0
            row.selected.connect(() => ++selects)
            row.forceActiveFocus()
            compare(background.color, Theme.colors.bgHover)
            keyClick(Qt.Key_Space)
            compare(selects, 1)
            mouseClick(row)
            compare(selects, 2)
            compare(row.Accessible.name, ContentRules.resultLabel("Weekly sync", row.detail))
            compare(row.Accessible.description, "Opens the transcript")
        }

        function test_unavailableRowIsInertAndEndsWithItsNote() {
            const row = createTemporaryObject(resultComponent, root, { unavailableNote: "This meeting was deleted." })
            verify(!findChild(row, "chevron").visible)
            verify(findChild(row, "detail").text.endsWith("This meeting was deleted."))
            let selects = 0
            row.selected.connect(() => ++selects)
            mouseClick(row)
            compare(selects, 0)
            mouseMove(row, 20, 20)
            compare(findChild(row, "background").color, Theme.colors.bgSurface)
            compare(row.Accessible.description, "")
        }

        function test_provenanceBoxAndHint() {
            const line = createTemporaryObject(provenanceComponent, root)
            verify(!findChild(line, "box").visible)
            compare(findChild(line, "text").x, 18)
            compare(findChild(line, "text").color, Theme.colors.machineInk)
            compare(line.Accessible.description, "Read 4 meetings")
            line.isBoxed = true
            verify(findChild(line, "box").visible)
            compare(findChild(line, "text").x, 28)
            compare(findChild(line, "text").y, 8)
            line.text = "A long attribution that wraps over more than one line in a narrow column because it names many meetings"
            verify(findChild(line, "text").lineCount > 1)
        }
    }

    TestCase {
        name: "Chip"
        when: windowShown
        function init() { Theme.setInputs(false, false, false, false) }

        function test_kindIconToneAndSelection() {
            const chip = createTemporaryObject(chipComponent, root)
            compare(findChild(chip, "icon").name, "user")
            chip.kind = ""
            compare(findChild(chip, "icon").name, "filter")
            chip.iconName = "clock"
            compare(findChild(chip, "icon").name, "clock")
            chip.tone = "machine"
            compare(findChild(chip, "pill").color, Theme.colors.machineTint)
            compare(findChild(chip, "pill").border.color, Theme.colors.machineBorder)
            compare(findChild(chip, "label").color, Theme.colors.machineInk)
            compare(chip.Accessible.description, ContentRules.machineChosen())
            chip.isSelected = true
            compare(findChild(chip, "pill").color, Theme.colors.highlightTint)
            compare(findChild(chip, "label").color, Theme.colors.textPrimary)
            compare(chip.Accessible.description, "")
            // Not selectable: no selected trait, whatever isSelected says.
            verify(!chip.Accessible.selected)
        }

        function test_pressesAndSizeLimits() {
            const chip = createTemporaryObject(chipComponent, root, { tone: "plain", isSelectable: true, hasRemove: true, label: "x" })
            verify(chip.height >= 26)
            let selects = 0, removes = 0
            chip.selected.connect(() => ++selects)
            chip.removed.connect(() => ++removes)
            mouseClick(chip, 3, chip.height / 2)
            compare(selects, 1)
            mouseClick(findChild(chip, "remove"))
            compare(removes, 1)
            compare(selects, 1)
            compare(findChild(chip, "remove").Accessible.name, Copy.remove())
            chip.label = "A label far too long to fit in one chip of the component set, so it is cut with an ellipsis"
            tryCompare(chip, "width", 260)
            verify(findChild(chip, "label").truncated)
            const plain = createTemporaryObject(chipComponent, root)
            let ignored = 0
            plain.selected.connect(() => ++ignored)
            mouseClick(plain)
            compare(ignored, 0)
        }

        function test_machineBlockSpansTheWidthAndSaysWhoWroteIt() {
            const block = createTemporaryObject(blockComponent, root)
            compare(findChild(block, "panel").width, 400)
            compare(block.Accessible.description, "Written by a model from the meeting index")
            compare(findChild(block, "panel").color, Theme.colors.machineTint)
            Theme.setInputs(true, false, false, false)
            compare(findChild(block, "panel").color, Theme.colors.machineTint)
            compare(findChild(block, "panel").border.color, Theme.colors.machineBorder)
        }
    }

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
