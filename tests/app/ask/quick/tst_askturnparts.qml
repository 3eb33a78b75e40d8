import QtQuick
import QtTest
import Vellumo.UI
import Vellumo.Ask

// The parts of a turn on their own: the thinking turn's stage line as it changes, comes and goes,
// the trail's list of stages opening and closing, and the answer block's marker beside the
// first line of its content, and the result records and disclosure row of an answer; with
// motion and with reduced motion.
Rectangle {
    id: root
    width: 620
    height: 1180
    color: Theme.colors.bgSurface

    readonly property var planning: ({ line: "Deciding what to search for", color: "textPrimary", announced: false, announcement: "Deciding what to search for" })
    readonly property var widened: ({ line: "Widening the search by meaning", color: "warningInk", announced: true, announcement: "Widening the search by meaning" })
    readonly property var answering: ({ line: "Writing the answer", color: "textPrimary", announced: true, announcement: "Writing the answer" })
    readonly property var retrying: ({ line: "Retrying a malformed reply", detail: "Starting the answer over", color: "warningInk", announced: true,
                                       announcement: "Retrying a malformed reply. Starting the answer over" })
    readonly property var found: ({ line: "Found 3 meetings", color: "counter", announced: true, announcement: "Found 3 meetings" })

    Column {
        width: root.width - 40
        x: 20
        y: 20
        spacing: 20
        AskThinkingTurnView {
            id: thinking
            width: parent.width
            question: "Who raised the roadmap?"
        }
        AskTrailDisclosure {
            id: trail
            width: parent.width
            summary: "Widened once"
            lines: ["Reading the meeting index", "Widening the search by meaning", "Writing the answer"]
        }
        AskAnswerBlock {
            id: block
            width: parent.width
            marker: Component { Rectangle { width: 20; height: root.markerHeight; color: "red" } }
            Text { id: firstLine; text: "The first line of the content"; font: Theme.font("caption") }
        }
    }
    property real markerHeight: 20

    // Turn parts measured on their own, below the column above.
    Item {
        id: bench
        y: 580
        width: 600
        height: 400
        AskQuestionBubble { id: bubble; width: bench.width; text: "Who?" }
        AskChipsRow {
            id: chipsRow
            y: 100
            width: 260
            chips: [{ label: "Ann", kind: "person" }, { label: "roadmap", kind: "text" }, { label: "roadmap", kind: "text" },
                    { label: "March 2025", kind: "date" }, { label: "Weekly sync", kind: "series" }]
        }
        AskFailedTurnView { id: failedTurn; y: 200; width: bench.width; question: "Who?"; message: "The model would not load." }
        AskTrailDisclosure { id: noTrail; y: 380; width: bench.width }
        // Result records, available and with their meeting gone, and the row that opens a
        // capped list.
        Column {
            y: 430
            width: 400
            ActionButton { id: beforeRows; text: "Before" }
            AskClickableResultRow {
                id: liveRow
                width: parent.width
                accessibilityLabel: "Roadmap review"
                Text { id: liveContent; width: parent.width; text: "Roadmap review"; font: Theme.font("caption") }
            }
            AskClickableResultRow {
                id: goneRow
                width: parent.width
                isAvailable: false
                accessibilityLabel: "Budget sync"
                Text { id: goneContent; width: parent.width; text: "Budget sync"; font: Theme.font("caption") }
            }
            AskDisclosureRow { id: disclosure; width: parent.width }
            ActionButton { id: afterRows; text: "After" }
        }
    }
    SignalSpy { id: picked; target: liveRow; signalName: "selected" }
    SignalSpy { id: toggled; target: disclosure; signalName: "toggle" }

    SignalSpy { id: spoken; target: thinking; signalName: "announce" }

    TestCase {
        name: "AskTurnParts"
        when: windowShown

        function init() {
            Theme.setInputs(false, false, false, false)
            thinking.partial = ""
            thinking.stage = undefined
            trail.isExpanded = false
            wait(300)
        }
        function cleanup() { Theme.setInputs(false, false, false, false) }

        function stageRow() { return findChild(thinking, "stageShimmer").parent }

        // The stage line shimmers while Ask works; a new stage rises into place as it fades in.
        function test_a_new_stage_rises_into_place() {
            thinking.stage = root.planning
            tryCompare(findChild(thinking, "ask.thinking.stage"), "opacity", 1)
            verify(findChild(thinking, "stageShimmer").isActive, "the stage line shimmers")
            compare(findChild(thinking, "stageLine").text, root.planning.line)
            thinking.stage = root.widened
            compare(findChild(thinking, "stageLine").text, root.widened.line)
            verify(stageRow().opacity < 1, "the new stage fades in: " + stageRow().opacity)
            verify(stageRow().transform[0].y > 0, "and rises into place")
            tryCompare(stageRow(), "opacity", 1)
            tryCompare(stageRow().transform[0], "y", 0)
        }

        // When the streamed answer arrives the stage view leaves, fading out as it falls 6 pt,
        // and takes no room once gone.
        function test_the_stage_view_leaves_with_its_transition() {
            thinking.stage = root.planning
            const slot = findChild(thinking, "ask.thinking.stageSlot")
            tryVerify(() => slot.height > 0 && findChild(thinking, "ask.thinking.stage").opacity === 1)
            thinking.partial = "Ann raised it."
            verify(slot.visible, "still drawn while it fades out")
            compare(findChild(thinking, "stageLine").text, root.planning.line, "showing the stage it had")
            tryVerify(() => !slot.visible && slot.height === 0)
            verify(!findChild(thinking, "stageShimmer").isActive, "no shimmer once gone")
            verify(findChild(thinking, "ask.thinking.partial").visible)
        }

        // A stage change worth hearing is spoken while the stage view shows: not the stage the
        // view first shows with, not the quiet stages, and nothing once the answer streams.
        function test_stage_changes_worth_hearing_are_spoken() {
            spoken.clear()
            thinking.stage = root.answering
            tryCompare(findChild(thinking, "ask.thinking.stage"), "opacity", 1)
            compare(spoken.count, 0, "the stage the view first shows with is not spoken")
            thinking.stage = root.retrying
            compare(spoken.count, 1)
            compare(spoken.signalArguments[0][0], root.retrying.announcement, "the line, then the detail")
            thinking.stage = root.planning
            compare(spoken.count, 1, "a quiet stage is not spoken")
            thinking.stage = root.widened
            compare(spoken.count, 2)
            compare(spoken.signalArguments[1][0], root.widened.announcement)
            thinking.partial = "Ann raised it."
            thinking.stage = root.found
            compare(spoken.count, 2, "nothing is spoken once the answer streams")
        }

        // The question stands at the trailing edge, just wide enough for its text and 12 pt of
        // inset, never wider than 460 pt and always leaving 40 pt free before it.
        function test_the_question_bubble_data() {
            return [
                { tag: "short", width: 600, text: "Who?" },
                { tag: "long", width: 600, text: "Which of this spring's meetings about the roadmap, the hiring plan and the budget ended with an open question?" },
                { tag: "long in a narrow column", width: 300, text: "Which of this spring's meetings about the roadmap ended with an open question?" },
            ]
        }
        function test_the_question_bubble(data) {
            bench.width = data.width
            bubble.text = data.text
            waitForRendering(bench)
            const shape = findChild(bubble, "questionText").parent
            const text = findChild(bubble, "questionText")
            fuzzyCompare(shape.x + shape.width, data.width, 0.5, "at the trailing edge")
            verify(shape.width <= 460 + 0.5, "at most 460 pt: " + shape.width)
            verify(shape.x >= 40 - 0.5, "40 pt free before it: " + shape.x)
            compare(text.x, 12)
            compare(text.y, 12)
            if (data.tag === "short") {
                verify(shape.width < 200, "just wide enough: " + shape.width)
                compare(text.lineCount, 1)
            } else {
                fuzzyCompare(shape.width, Math.min(460, data.width - 40), 0.5)
                verify(text.lineCount > 1, "a long question wraps")
            }
            fuzzyCompare(shape.height, text.height + 24, 0.5)
            bench.width = 600
        }

        // The lead-in comes first; chips that do not fit go on, 8 pt apart, on the next line,
        // 8 pt below; two chips with one label are both there; the row reads as one element.
        function test_the_chips_row_wraps() {
            waitForRendering(bench)
            const items = []
            for (let i = 0; i < chipsRow.children.length; ++i)
                if (chipsRow.children[i].visible && chipsRow.children[i].width > 0 && chipsRow.children[i].text !== undefined)
                    items.push(chipsRow.children[i])
            items.sort((a, b) => a.y - b.y || a.x - b.x)
            compare(items.length, 6, "the lead-in and five chips")
            compare(items[0].text, Ask.text("searched"))
            compare(items[0].x, 0)
            const lines = [...new Set(items.map(item => item.y))]
            verify(lines.length >= 2, "the chips go on over more than one line")
            compare(lines[1] - lines[0], items.filter(item => item.y === lines[0]).reduce((h, item) => Math.max(h, item.height), 0) + 8)
            for (let i = 1; i < items.length; ++i)
                if (items[i].y === items[i - 1].y) compare(items[i].x - (items[i - 1].x + items[i - 1].width), 8)
            compare(chipsRow.Accessible.name, [Ask.text("searched"), "Ann", "roadmap", "roadmap", "March 2025", "Weekly sync"].join(", "))
        }

        // A failed turn without a trail: the heading, the message and the retry button 8 pt apart,
        // with no gap where the trail would be; an absent trail takes no room.
        function test_a_failed_turn_without_a_trail() {
            waitForRendering(bench)
            const title = findChild(failedTurn, "failedTitle")
            const message = findChild(failedTurn, "failedMessage")
            const retry = findChild(failedTurn, "ask.retry")
            compare(message.y - (title.y + title.height), 8)
            compare(retry.y - (message.y + message.height), 8)
            compare(retry.text, Ask.text("retry"))
            compare(noTrail.visible, false)
            compare(noTrail.height, 0)
        }

        // Under reduced motion the stage view only fades, a new stage does not move, nothing
        // shimmers and the breathing mark has no ring.
        function test_reduced_motion() {
            Theme.setInputs(false, false, false, true)
            thinking.stage = root.planning
            tryCompare(findChild(thinking, "ask.thinking.stage"), "opacity", 1)
            compare(findChild(thinking, "ask.thinking.stage").transform[0].y, 0)
            thinking.stage = root.widened
            compare(stageRow().transform[0].y, 0, "a new stage does not move")
            compare(findChild(thinking, "breathingRing").visible, false, "no ring")
            const shimmer = findChild(thinking, "stageShimmer")
            verify(!shimmer.sweeps, "nothing sweeps")
            Theme.setInputs(false, false, false, false)
            verify(findChild(thinking, "breathingRing").visible, "the ring breathes with motion")
        }

        function test_the_trail_list_opens_and_closes_with_its_transition() {
            const stages = findChild(trail, "trailStages")
            verify(!stages.parent.visible)
            mouseClick(findChild(trail, "ask.trail"))
            verify(trail.isExpanded)
            verify(stages.opacity < 1 && stages.transform[0].y > 0, "it comes in from 6 pt below, fading in")
            tryVerify(() => stages.parent.visible)
            tryCompare(stages, "opacity", 1)
            tryCompare(stages.transform[0], "y", 0)
            let lines = 0
            for (let i = 0; i < stages.children.length; ++i) if (stages.children[i].text !== undefined) ++lines
            compare(lines, 3)
            mouseClick(findChild(trail, "ask.trail"))
            verify(!trail.isExpanded)
            verify(stages.parent.visible, "still drawn while it fades out")
            tryVerify(() => !stages.parent.visible && stages.parent.height === 0)
        }

        // The marker's centre stands 3.85 pt above the first baseline of the content, whatever
        // its height; a marker taller than the room above moves the content down.
        // A record is lit while hovered or focused and only then; with its meeting gone it is
        // only its content: no chevron, the full width, no light, no Tab stop, read as text.
        function test_result_rows_data() {
            return [
                { tag: "at rest", hover: false, focus: false, lit: false },
                { tag: "hovered", hover: true, focus: false, lit: true },
                { tag: "focused", hover: false, focus: true, lit: true },
                { tag: "hovered and focused", hover: true, focus: true, lit: true },
            ]
        }
        function test_result_rows(data) {
            mouseMove(root, root.width - 5, 5)
            beforeRows.forceActiveFocus(Qt.TabFocusReason)
            if (data.focus) keyClick(Qt.Key_Tab)
            if (data.hover) mouseMove(liveRow, 20, liveRow.height / 2)
            const lit = String(data.lit ? Theme.colors.bgHover : Theme.colors.bgSurface)
            tryCompare(findChild(liveRow, "rowBackground"), "color", Qt.color(lit))
            verify(findChild(liveRow, "chevron").visible)
            compare(liveContent.width, liveRow.width - 13 - 8 - 12)
            // Losing one of the two keeps the light while the other holds.
            if (data.hover && data.focus) {
                beforeRows.forceActiveFocus(Qt.TabFocusReason)
                compare(String(findChild(liveRow, "rowBackground").color), String(Theme.colors.bgHover))
            }

            mouseMove(goneRow, 20, goneRow.height / 2)
            compare(String(findChild(goneRow, "rowBackground").color), String(Theme.colors.bgSurface))
            verify(!findChild(goneRow, "chevron").visible, "a record of a deleted meeting shows a chevron")
            compare(goneContent.width, goneRow.width)
            compare(goneRow.Accessible.role, Accessible.StaticText)
            compare(goneRow.Accessible.description, "")
            mouseClick(goneRow)
            goneRow.accessiblePressAction()
            compare(picked.count, 0, "a record of a deleted meeting opened")
            liveRow.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Tab)
            verify(disclosure.activeFocus, "Tab from the record went to " + root.Window.activeFocusItem + ", not past the deleted one")
            picked.clear()
        }

        // The disclosure row is at least 26 high even without a title, asks on each activation
        // and never flips itself; its chevron turns up only when its owner opens the list.
        function test_the_disclosure_row_asks_and_never_flips_itself() {
            disclosure.isExpanded = false
            toggled.clear()
            verify(disclosure.implicitHeight >= 26, "the row is " + disclosure.implicitHeight + " high")
            mouseClick(disclosure)
            disclosure.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            compare(toggled.count, 2)
            verify(!disclosure.isExpanded, "the row opened itself")
            compare(findChild(disclosure, "chevron").rotation, 0)
            compare(disclosure.Accessible.description, Ask.text("expand"))
            disclosure.isExpanded = true
            tryCompare(findChild(disclosure, "chevron"), "rotation", 180)
            compare(disclosure.Accessible.description, Ask.text("collapse"))
            disclosure.isExpanded = false
        }

        function test_marker_beside_the_first_line_data() {
            return [{ tag: "20 pt", height: 20 }, { tag: "26 pt", height: 26 }, { tag: "60 pt", height: 60 }]
        }
        function test_marker_beside_the_first_line(data) {
            root.markerHeight = data.height
            let marker = null
            for (let i = 0; i < block.children.length; ++i)
                if (block.children[i].sourceComponent !== undefined) marker = block.children[i].item
            tryCompare(marker, "height", data.height)
            const baseline = firstLine.mapToItem(block, 0, firstLine.baselineOffset).y
            const centre = marker.mapToItem(block, 0, marker.height / 2).y
            fuzzyCompare(centre, baseline - 3.85, 0.01)
            verify(marker.mapToItem(block, 0, 0).y >= 0, "the marker stays inside the block")
        }
    }
}
