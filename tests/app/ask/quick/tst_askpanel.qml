import QtQuick
import QtTest
import Vellumo.UI
import Vellumo.Ask
import AskTest
import "../../../support/spoken.js" as Spoken

// The Ask panel's faces over the real Ask sessions model: asking from the bar, the stages as
// they are shown, the landed answer with its chips and records, failure and retry, deleting,
// the 90-day prune, the one queue all sessions share, and the footer's clauses.
Item {
    id: root
    width: 760
    height: 860

    // The window's panel as the faces find it: a panel, its card, the bar (an Ask pill) and
    // the face under it.
    Rectangle {
        id: panel
        objectName: "ask.panel"
        signal close()
        property int closed: 0
        onClose: closed += 1
        width: 736
        height: card.height + 24
        color: Theme.colors.bgSurface
        property string draft: ""
        Item {
            id: card
            objectName: "askCard"
            x: 8
            y: 8
            width: 720
            height: column.height
            Column {
                id: column
                width: parent.width
                spacing: 4
                Loader {
                    id: barLoader
                    objectName: "bar"
                    width: parent.width
                    sourceComponent: AskPill {
                        isExpanded: true
                        draft: panel.draft
                        onDraftEdited: text => panel.draft = text
                    }
                }
                AskFace {
                    id: askFace
                    width: parent.width
                }
            }
        }
    }

    TestCase {
        id: test
        name: "AskPanel"
        when: windowShown

        function init() {
            Harness.reset()
            panel.draft = ""
            panel.closed = 0
            tryCompare(Ask, "face", "allQuestions")
            tryVerify(() => Ask.canAsk, 5000, "Ask can answer")
        }

        function named(name) { return findChild(root, name) }
        function editor() { return findChild(barLoader.item, "askEditor") }

        // Types a question into the bar and sends it with Return.
        function askInBar(question) {
            const field = editor()
            field.forceActiveFocus()
            panel.draft = question
            keyClick(Qt.Key_Return)
        }
        function waitForState(state) {
            tryVerify(() => Harness.sessionIds().length > 0 && Harness.stateOf(Ask.faceSession) === state, 15000,
                      "the session becomes " + state)
        }
        function landedTurn() {
            const ids = Harness.sessionIds()
            return ids
        }
        // Scrolls the conversation so that `item` is in view, then clicks it.
        // A scroll to the newest turn may still be moving (or not yet started, on a loaded
        // machine): the scroll is set again until it holds and the item lies inside the view.
        function clickInConversation(item) {
            const flick = named("ask.conversation")
            let settled = 0
            for (let tries = 0; settled < 3; ++tries) {
                verify(tries < 200, "the conversation kept scrolling away from " + item.objectName)
                const at = item.mapToItem(flick.contentItem, 0, 0)
                const top = -flick.topMargin
                const bottom = Math.max(top, flick.contentHeight + flick.bottomMargin - flick.height)
                const wanted = Math.max(top, Math.min(at.y - flick.topMargin - 20, bottom))
                flick.contentY = wanted
                wait(30)
                const centre = item.mapToItem(flick, 0, item.height / 2).y
                const holds = flick.contentY === wanted && centre >= 0 && centre <= flick.height
                settled = holds ? settled + 1 : 0
            }
            mouseClick(item)
        }
        // The question of a turn at the top of the conversation stands below the back row.
        function verifyClearOfTheBackRow(question) {
            verify(question !== null)
            const back = named("ask.delete")
            const questionTop = question.mapToItem(panel, 0, 0).y
            const backBottom = back.mapToItem(panel, 0, back.height).y
            verify(questionTop >= backBottom, "the question's top " + questionTop + " is below the back row's bottom " + backBottom)
        }
        // Waits for the history's folder to hold `count` files; a failure names what it holds and
        // the sessions' states.
        function waitForHistoryFiles(count, what) {
            const until = Date.now() + 20000
            while (Harness.historyFiles().length !== count && Date.now() < until) wait(50)
            const files = Harness.historyFiles()
            verify(files.length === count, what + " (the folder holds [" + files.join(", ") + "]; the sessions: ["
                   + Harness.sessionIds().map(id => id + " " + Harness.stateOf(id)).join(", ") + "])")
        }
        function shoot(name) {
            wait(50)
            let saved = false
            verify(panel.grabToImage(result => { saved = result.saveToFile(Harness.screenshotPath(name)) }))
            tryVerify(() => saved, 10000)
        }

        function test_all_questions_with_no_sessions_shows_only_the_examples() {
            verify(named("ask.allQuestionsView") !== null)
            compare(named("ask.section.running").visible, false)
            compare(named("ask.section.finished").visible, false)
            compare(named("ask.shapes.heading").visible, true)
            // Each example is a button named with its question, found as a screen reader user finds it.
            for (let i = 0; i < 5; ++i)
                verify(Spoken.control(root, Accessible.Button, Ask.examples[i].question), "example " + i)
            compare(named("ask.footer").visible, false, "no running question, the local model: no footer")
            // The list is as tall as its content and its 28 and 12 pt margins, below the 434 pt ceiling.
            const list = named("ask.allQuestions.list")
            tryVerify(() => list.contentHeight > 0)
            verify(list.contentHeight + 40 < 434, "the examples alone fit: " + list.contentHeight)
            fuzzyCompare(list.height, list.contentHeight + 40, 0.5)
            shoot("all-questions-empty")
        }

        function test_an_example_goes_into_the_bar_without_being_asked() {
            const example = Spoken.control(root, Accessible.Button, Ask.examples[2].question)
            example.accessiblePressAction()
            compare(panel.draft, Ask.examples[2].question)
            panel.draft = ""
            mouseClick(example)
            compare(panel.draft, Ask.examples[2].question)
            compare(Harness.started(), 0)
            compare(Harness.sessionIds().length, 0)
        }

        function test_shift_return_breaks_the_line_and_return_asks() {
            const field = editor()
            field.forceActiveFocus()
            keyClick(Qt.Key_W)
            keyClick(Qt.Key_Return, Qt.ShiftModifier)
            keyClick(Qt.Key_X)
            compare(panel.draft, "w\nx")
            compare(Harness.sessionIds().length, 0, "Shift+Return asks nothing")
            keyClick(Qt.Key_Return)
            tryCompare(Ask, "face", "session")
            compare(panel.draft, "", "the bar is emptied once asked")
            waitForState("answered")
        }

        function test_asking_shows_the_stages_apart_then_the_landed_answer() {
            Harness.holdRuns()
            Harness.script({ stages: ["readingIndex", "planning", "searching", "found", "answering"], result: "meetings", hold: true })
            askInBar("Who raised the roadmap?")
            tryCompare(Ask, "face", "session")
            // Each stage the view shows, with when it showed, taken as the model announces it (a
            // poll would see a change late on a loaded machine); the run waits meanwhile.
            const seen = []
            const note = () => {
                const stage = Ask.stage
                const line = stage ? stage.line : ""
                if (line !== "" && (seen.length === 0 || seen[seen.length - 1].line !== line))
                    seen.push({ line: line, at: Date.now() })
            }
            Ask.thinkingChanged.connect(note)
            note()
            tryVerify(() => seen.length >= 5, 15000)
            Ask.thinkingChanged.disconnect(note)
            compare(seen.length, 5, "every stage was shown: " + JSON.stringify(seen))
            // Stages are due 650 ms apart on a fixed schedule: one shown late by a busy main
            // thread stays up for less, so the check leaves room for that lateness.
            for (let i = 1; i < seen.length; ++i)
                verify(seen[i].at - seen[i - 1].at >= 500, "stage " + i + " came " + (seen[i].at - seen[i - 1].at) + " ms after the one before")
            Harness.release()
            waitForState("answered")

            // The answer, its chips, its records (four of five and the disclosure) and the trail.
            tryVerify(() => Ask.turns.count === 1 && named("ask.conversation") !== null)
            const turnId = findTurnId()
            verify(turnId !== "")
            tryVerify(() => named("ask.answer." + turnId) !== null)
            compare(named("ask.question." + turnId).text, "Who raised the roadmap?")
            // The landed turn is scrolled to the top of the visible area, under the back row.
            const conversation = named("ask.conversation")
            tryVerify(() => conversation.contentY === -conversation.topMargin, 3000, "at the top: " + conversation.contentY)
            verifyClearOfTheBackRow(named("ask.question." + turnId))
            const chips = named("ask.chips." + turnId)
            verify(chips.visible)
            compare(chips.Accessible.name, Ask.texts.searched + ", Ann, roadmap")
            for (let i = 0; i < 4; ++i) verify(named("ask.result." + turnId + "." + i) !== null, "row " + i)
            compare(named("ask.result." + turnId + ".4"), null, "the fifth record waits behind the disclosure")
            const disclosure = named("ask.result.disclosure." + turnId)
            verify(disclosure.visible)
            compare(disclosure.Accessible.description, Ask.texts.expand)
            clickInConversation(disclosure)
            tryVerify(() => named("ask.result." + turnId + ".4") !== null)
            compare(disclosure.Accessible.description, Ask.texts.collapse)
            // Reaching the disclosure scrolled the list to its end, which takes the question up
            // under the back row; the picture shows the answer from its top again.
            named("ask.conversation").contentY = -named("ask.conversation").topMargin
            verifyClearOfTheBackRow(named("ask.question." + turnId))
            shoot("landed")

            // A record opens its meeting at its start and closes the panel.
            clickInConversation(named("ask.result." + turnId + ".1"))
            compare(Harness.opened().length, 1)
            compare(Harness.opened()[0].folder, "folder-m1")
            compare(Harness.opened()[0].startMs, 0)
            compare(panel.closed, 1)
        }

        // The header's pill: the question being answered with its running time, then the answers
        // waiting unread, then nothing once the session was looked at.
        function test_the_pill_reports_the_answering_question_then_the_unread_answer() {
            compare(Ask.pill.kind, "idle")
            Harness.holdRuns()
            Harness.script({ stages: ["answering"], result: "meetings", hold: true })
            askInBar("Who raised the roadmap?")
            tryVerify(() => Ask.pill.kind === "answering", 5000, "the pill reports the question being answered")
            compare(Ask.pill.question, "Who raised the roadmap?")
            const session = Ask.faceSession
            tryVerify(() => Ask.pill.elapsedSeconds >= 1, 3000, "the running time moves")
            compare(Ask.pill.isSlow, false)
            Ask.showAll()
            Harness.release()
            tryVerify(() => Ask.pill.kind === "answered", 15000, "the landed answer waits unread")
            compare(Ask.pill.count, 1)
            Ask.openSession(session)
            tryVerify(() => Ask.pill.kind === "idle", 3000, "a looked-at answer is no longer counted")
        }

        function test_a_quoted_line_cites_its_moment_and_a_deleted_meeting_is_inert() {
            Harness.setFolders(["folder-m2"])
            Harness.script({ stages: ["searching"], result: "lines" })
            askInBar("What was said about the roadmap?")
            waitForState("answered")
            const turnId = findTurnId()
            tryVerify(() => named("ask.quote." + turnId + ".0") !== null)
            clickInConversation(named("ask.quote." + turnId + ".0"))
            compare(Harness.opened().length, 1)
            compare(Harness.opened()[0].folder, "folder-m2")
            compare(Harness.opened()[0].startMs, 61000)
            compare(Harness.opened()[0].label, "them-1")
            // The keyboard reaches the same line, shows where it is and opens it with Return.
            const quote = named("ask.quote." + turnId + ".0")
            quote.forceActiveFocus()
            verify(findChild(quote, "focusRing").visible, "the focused line shows its focus ring")
            keyClick(Qt.Key_Return)
            compare(Harness.opened().length, 2)
            compare(Harness.opened()[1].startMs, 61000)
            // The sixth line's meeting is gone: once the list is open it shows, marked and inert.
            clickInConversation(named("ask.result.disclosure." + turnId))
            compare(Harness.opened().length, 2)
            const gone = named("ask.quote." + turnId + ".5")
            tryVerify(() => gone !== null && gone.visible)
            compare(gone.isAvailable, false)
            verify(gone.Accessible.name.endsWith(", " + Ask.texts.meetingDeleted))
            compare(Harness.accessibleChildren(gone), [], "the inert line is one element")
            compare(Harness.accessibleChildren(named("ask.quote." + turnId + ".0")), [], "the line is read by its label alone")
            clickInConversation(gone)
            compare(Harness.opened().length, 2, "a deleted meeting does not open")
        }

        // A digest or action record reads as its label alone, its chips and texts not as
        // elements of their own; a record of a deleted meeting is one inert element with the note.
        function test_records_read_as_one_element_data() {
            return [{ tag: "digest", result: "digest", rows: 3 }, { tag: "actions", result: "actions", rows: 2 }]
        }
        function test_records_read_as_one_element(data) {
            Harness.setFolders(["folder-m0", "folder-m1"])
            Harness.script({ stages: ["searching"], result: data.result })
            askInBar("What happened?")
            waitForState("answered")
            const turnId = findTurnId()
            tryVerify(() => named("ask.result." + turnId + "." + (data.rows - 1)) !== null)
            for (let i = 0; i < data.rows; ++i) {
                const record = named("ask.result." + turnId + "." + i)
                const row = record.children[0].item
                verify(row.accessibilityLabel !== "", "row " + i + " has a label")
                compare(Harness.accessibleChildren(row), [], "row " + i + " reads as one element")
                const gone = i === data.rows - 1
                compare(row.isAvailable, !gone)
                compare(row.Accessible.role, gone ? Accessible.StaticText : Accessible.Button)
                compare(row.Accessible.name, gone ? row.accessibilityLabel + ", " + Ask.texts.meetingDeleted : row.accessibilityLabel)
            }
            named("ask.conversation").contentY = -named("ask.conversation").topMargin
            shoot(data.tag)
            // A meeting deleted while the answer is on screen turns its record inert at once.
            Harness.setFolders(["folder-m1"])
            const firstRow = () => named("ask.result." + turnId + ".0").children[0].item
            tryVerify(() => firstRow().isAvailable === false)
            const first = firstRow()
            compare(first.Accessible.name, first.accessibilityLabel + ", " + Ask.texts.meetingDeleted)
            const opened = Harness.opened().length
            // The records were laid out again; the click goes where the record is drawn.
            waitForRendering(panel)
            mouseClick(first)
            compare(Harness.opened().length, opened, "a record of a deleted meeting does not open")
        }

        function test_an_empty_result_shows_the_nothing_matched_note() {
            Harness.script({ stages: ["searching"], result: "empty", answer: "No meeting matched.", noChips: true })
            askInBar("Anything about penguins?")
            waitForState("answered")
            const turnId = findTurnId()
            tryVerify(() => named("ask.nothingMatched") !== null && named("ask.nothingMatched").visible)
            compare(named("ask.chips." + turnId).visible, false, "no chips, no chips row")
            compare(named("ask.result.disclosure." + turnId).visible, false)
            // A short conversation is exactly as tall as its turns and its 90 and 28 pt margins.
            const flick = named("ask.conversation")
            tryVerify(() => Math.abs(flick.parent.height - (flick.contentHeight + 118)) < 0.5, 3000,
                      "as tall as its content: " + flick.parent.height + " for " + flick.contentHeight)
            verify(flick.parent.height < 434)
            shoot("nothing-matched")
        }

        function test_a_statistics_answer_shows_its_figures() {
            Harness.script({ stages: ["searching"], result: "stats", answer: "Three meetings." })
            askInBar("How many meetings with Cy?")
            waitForState("answered")
            const stats = named("ask.stats")
            tryVerify(() => stats !== null && stats.visible)
            compare(findChild(stats, "headline").text.indexOf("1:02:05") >= 0, true, findChild(stats, "headline").text)
            verify(findChild(stats, "range").visible)

            // The people in the archive's order; names on one leading edge, counts and times
            // each on one trailing edge, however wide each figure is. The cells are found by
            // their text and measured where their text is drawn, so any arrangement of the grid
            // (named cells or not, boxes wider than their text) is judged by what the user sees.
            const people = stats.presentation.people
            compare(people.map(person => person.id), ["b", "c", "a"])
            compare(people[1].duration, "1:02:05")
            compare(people[2].duration, "10:00")
            const grid = findChild(stats, "people")
            verify(grid !== null)
            const cellWithText = text => {
                const found = []
                for (let i = 0; i < grid.children.length; ++i)
                    if (grid.children[i].visible && grid.children[i].text === text) found.push(grid.children[i])
                return found.length === 1 ? found[0] : null
            }
            const parts = ["name", "meetings", "duration"]
            const rows = people.map(person => parts.map(part => {
                const cell = cellWithText(person[part])
                verify(cell !== null, "one cell reads " + person[part])
                return cell
            }))
            // Where a cell's text is drawn, in the view's coordinates, from the text's own width
            // and alignment inside the cell.
            const drawn = cell => {
                const free = cell.width - cell.leftPadding - cell.rightPadding - cell.contentWidth
                const align = cell.effectiveHorizontalAlignment
                const offset = cell.leftPadding + (align === Text.AlignRight ? free : align === Text.AlignHCenter ? free / 2 : 0)
                const at = cell.mapToItem(stats, offset, 0)
                return { left: at.x, right: at.x + cell.contentWidth, baseline: at.y + cell.baselineOffset }
            }
            // The grid places its cells when it is polished, which may come a frame after the answer.
            tryVerify(() => rows[0][0].y < rows[1][0].y && rows[1][0].y < rows[2][0].y, 5000, "never sorted")
            waitForRendering(stats)
            const spans = rows.map(row => row.map(drawn))
            for (let r = 0; r < rows.length; ++r) {
                const [name, count, time] = spans[r]
                const who = people[r].name
                fuzzyCompare(name.left, spans[0][0].left, 0.5, who + "'s name starts where the others do")
                fuzzyCompare(count.right, spans[0][1].right, 0.5, who + "'s count ends where the others do")
                fuzzyCompare(time.right, spans[0][2].right, 0.5, who + "'s time ends where the others do")
                verify(name.right + 12 <= count.left + 0.5, who + ": name clear of the count")
                verify(count.right + 12 <= time.left + 0.5, who + ": count clear of the time")
                fuzzyCompare(count.baseline, name.baseline, 0.5, who + ": the count on the name's baseline")
                fuzzyCompare(time.baseline, name.baseline, 0.5, who + ": the time on the name's baseline")
                if (r > 0) verify(name.baseline > spans[r - 1][0].baseline, who + " below the row before")
            }
            // Figures of different widths, so that lining up on the right is not lining up on the left.
            verify(rows[1][1].contentWidth < rows[0][1].contentWidth, "the counts differ in width")
            verify(rows[2][2].contentWidth < rows[0][2].contentWidth, "the times differ in width")
            shoot("stats")
        }

        function test_a_failed_question_is_asked_again() {
            Harness.script({ stages: ["planning", "widened"], outcome: "failed", message: "The model stopped answering." })
            askInBar("What did Ann promise?")
            waitForState("failed")
            tryVerify(() => named("ask-failure") !== null)
            compare(named("failedMessage").text, "The model stopped answering.")
            const trail = named("ask.trail")
            verify(trail.parent.visible, "a widened search is told in the trail")
            shoot("failed")
            Harness.script({ stages: ["searching"], result: "meetings" })
            mouseClick(Spoken.control(root, Accessible.Button, Ask.text("retry")))
            tryVerify(() => named("ask-pending") !== null || Harness.stateOf(Ask.faceSession) === "answered")
            waitForState("answered")
            tryVerify(() => named("ask-failure") === null)
            compare(Ask.turns.count, 1)
        }

        function test_the_thinking_turn_shows_the_stage_then_the_streamed_answer() {
            Harness.holdRuns()
            Harness.script({ stages: ["planned"], hold: true, result: "meetings" })
            askInBar("Who said roadmap?")
            tryVerify(() => named("ask-pending") !== null)
            tryVerify(() => Ask.stage !== undefined && named("ask.thinking.stage").visible, 5000)
            compare(named("ask.thinking.partial").visible, false)
            tryVerify(() => Ask.thinkingChips.length === 2, 5000, "the planned stage brings its chips")
            verify(findChild(named("ask-pending"), "ask.chips.thinking") !== null)
            compare(named("ask.delete").isDisabled, true, "a session being answered cannot be deleted")
            shoot("thinking")
            Harness.release()
            waitForState("answered")
            compare(named("ask.delete").isDisabled, false)
        }

        function test_deleting_a_session_asks_first() {
            askInBar("Which meetings had Ann?")
            waitForState("answered")
            const id = Ask.faceSession
            waitForHistoryFiles(1, "the answered session is written to the history")
            mouseClick(named("ask.delete"))
            const dialog = named("ask.delete.dialog")
            tryVerify(() => dialog !== null)
            compare(Harness.stateOf(id), "answered", "nothing goes before the confirmation")
            dialog.confirmed()
            tryCompare(Ask, "face", "allQuestions")
            compare(Harness.stateOf(id), "gone")
            waitForHistoryFiles(0, "the history forgets it off the main thread")
            compare(Ask.finishedRows.count, 0)
        }

        function test_the_prune_removes_sessions_older_than_ninety_days() {
            const old = Harness.addOldSession(91, "An old question")
            const recent = Harness.addOldSession(89, "A recent question")
            tryVerify(() => named("ask.session." + old) !== null && named("ask.session." + recent) !== null)
            verify(named("ask.section.finished").visible)
            compare(named("ask.section.running").visible, false)
            Harness.prune()
            tryVerify(() => named("ask.session." + old) === null)
            verify(named("ask.session." + recent) !== null)
            compare(Harness.stateOf(old), "gone")
            shoot("all-questions")
        }

        function test_a_second_question_queues_behind_the_first() {
            Harness.holdRuns()
            Harness.script({ stages: ["searching"], hold: true, result: "meetings" })
            askInBar("First question")
            const first = Ask.faceSession
            tryVerify(() => Harness.stateOf(first) === "answering")
            mouseClick(named("ask.all"))
            tryCompare(Ask, "face", "allQuestions")
            // From the list a question starts a new session, which waits its turn.
            askInBar("Second question")
            const second = Ask.faceSession
            verify(second !== first)
            compare(Harness.stateOf(second), "queued")
            mouseClick(named("ask.all"))
            tryVerify(() => named("ask.session." + second) !== null)
            const row = named("ask.session." + second)
            compare(row.stateName, "queued")
            compare(named("ask.session.state." + second).stateName, "queued", "the state's own identifier says the same")
            verify(!Spoken.isIdentifier(row.Accessible.name) && row.Accessible.description === "",
                   "read out in words: " + row.Accessible.name)
            compare(row.status, findChild(row, "status").text)
            compare(named("ask.session." + first).stateName, "answering")
            compare(named("ask.footer").visible, true, "one question running: the footer says closing cancels nothing")
            // The first run's worker may not have begun yet on a loaded machine; the second must not begin at all.
            tryVerify(() => Harness.started() === 1, 5000, "only one question is answered at a time")
            // The waiting question shows its question, the mark and the note, and nothing of the
            // stage, the chips or the text of the question being answered.
            Ask.openSession(first)
            tryVerify(() => Ask.stage !== undefined, 5000, "the first question shows its stage")
            Ask.openSession(second)
            tryVerify(() => named("ask-pending") !== null)
            const waiting = named("ask-pending")
            compare(Ask.stage, undefined)
            compare(Ask.thinkingChips.length, 0)
            compare(findChild(waiting, "ask.thinking.stageSlot").height, 0)
            compare(findChild(waiting, "ask.thinking.partial").visible, false)
            compare(findChild(waiting, "ask.chips.thinking").visible, false)
            verify(findChild(waiting, "ask.thinking.note").visible)
            Harness.release()
            tryVerify(() => Harness.stateOf(first) === "answered" && Harness.stateOf(second) === "answered", 15000)
            compare(Harness.started(), 2)
            tryVerify(() => Ask.runningRows.count === 0 && Ask.finishedRows.count === 2)
        }

        // A follow-up lands below the first answer and is scrolled to the top of the visible
        // area, its question clear of the back row.
        function test_a_follow_up_lands_at_the_top_of_the_conversation() {
            Harness.script({ stages: ["searching"], result: "meetings" })
            askInBar("Who raised the roadmap?")
            waitForState("answered")
            tryVerify(() => Ask.turns.count === 1)
            Harness.script({ stages: ["searching"], result: "meetings" })
            askInBar("And who answered?")
            tryVerify(() => Ask.turns.count === 2 && Harness.stateOf(Ask.faceSession) === "answered", 15000)
            const conversation = named("ask.conversation")
            const newest = named(Ask.newestTurn)
            verify(newest !== null && newest.y > 0, "the follow-up comes after the first answer")
            tryVerify(() => Math.abs(conversation.contentY - (newest.y - conversation.topMargin)) < 1, 3000,
                      "scrolled to the follow-up: " + conversation.contentY + " for an item at " + newest.y)
            verifyClearOfTheBackRow(findChildWithPrefix(newest, "ask.question."))
            // Two answers with their records pass the ceiling: the conversation stops at 434 pt and scrolls.
            verify(conversation.contentHeight + 118 > 434)
            compare(conversation.parent.height, 434)
            // Each turn opens its own records: opening the first leaves the follow-up's capped.
            const first = findTurnId()
            const second = Ask.newestTurn.substring(5)
            verify(first !== "" && first !== second)
            clickInConversation(named("ask.result.disclosure." + first))
            tryVerify(() => named("ask.result." + first + ".4") !== null)
            compare(named("ask.result." + second + ".4"), null, "the follow-up's fifth record still waits")
            compare(named("ask.result.disclosure." + second).isExpanded, false)
        }

        // Asking a follow-up scrolls its thinking turn to the top of the visible area, or as far
        // as the conversation goes.
        function test_a_follow_up_asked_is_scrolled_to_the_top() {
            Harness.script({ stages: ["searching"], result: "meetings" })
            askInBar("Who raised the roadmap?")
            waitForState("answered")
            const conversation = named("ask.conversation")
            tryVerify(() => conversation.contentY === -conversation.topMargin, 3000, "the first answer at the top")
            Harness.holdRuns()
            Harness.script({ stages: ["answering"], hold: true, result: "meetings" })
            askInBar("And who answered?")
            tryVerify(() => named("ask-pending") !== null)
            const pending = named("ask-pending")
            const limit = () => conversation.contentHeight + conversation.bottomMargin - conversation.height
            const atTop = () => Math.abs(conversation.contentY - Math.min(pending.y - conversation.topMargin, limit())) < 1
            for (let i = 0; i < 300 && !atTop(); ++i) wait(10)
            verify(atTop(), "scrolled to the thinking turn: " + conversation.contentY + " for an item at " + pending.y + ", limit " + limit())
            Harness.release()
            waitForState("answered")
        }

        // While the answer of a follow-up streams, the bottom of the thinking turn is kept at the
        // bottom of the visible area, below the answered turn before it.
        function test_the_streamed_answer_keeps_its_end_in_view() {
            Harness.script({ stages: ["searching"], result: "meetings" })
            askInBar("Who raised the roadmap?")
            waitForState("answered")
            Harness.holdRuns()
            const streamed = "Ann raised the roadmap twice: first in the planning meeting on the fourth of March, where "
                + "she asked who owned the launch date, and again on the seventh, when she wanted the budget for the "
                + "new office settled before anyone booked the venue. Bea answered the first time; nobody answered the "
                + "second time, and the question was carried over to the next week's review with Cy and Dan. "
            const longer = [1, 2, 3, 4, 5].map(round => "Round " + round + ": " + streamed).join("\n\n")
            Harness.script({ stages: ["answering"], partial: longer, holdStreaming: true, result: "meetings" })
            askInBar("And who answered?")
            tryVerify(() => Ask.partial !== "" && named("ask.thinking.partial") !== null && named("ask.thinking.partial").visible, 10000)
            const conversation = named("ask.conversation")
            const pending = named("ask-pending")
            verify(conversation.contentHeight + 118 > 434, "the conversation scrolls")
            tryVerify(() => pending.height > conversation.height - conversation.topMargin - conversation.bottomMargin, 3000,
                      "the thinking turn is taller than the view: " + pending.height)
            const endInView = () => Math.abs(pending.y + pending.height + conversation.bottomMargin
                                             - (conversation.contentY + conversation.height)) < 1
            for (let i = 0; i < 300 && !endInView(); ++i) wait(10)
            verify(endInView(), "the thinking turn ends at " + (pending.y + pending.height)
                   + ", the view at " + (conversation.contentY + conversation.height - conversation.bottomMargin))
            wait(300)
            verify(endInView(), "and stays there: " + conversation.contentY)
            Harness.release()
            waitForState("answered")
        }

        // Scrolled by hand, the turns pass under the back row hidden by its band, between and
        // around its buttons, and show again just below it.
        function test_what_scrolls_under_the_back_row_is_hidden_by_its_band() {
            Harness.script({ stages: ["searching"], result: "meetings" })
            askInBar("Which of this spring's meetings about the roadmap, the hiring plan and the budget "
                     + "for the new office ended with an open question that nobody took on, and who raised it first?")
            waitForState("answered")
            Harness.script({ stages: ["searching"], result: "meetings" })
            askInBar("And who answered?")
            tryVerify(() => Ask.turns.count === 2 && Harness.stateOf(Ask.faceSession) === "answered", 15000)
            const conversation = named("ask.conversation")
            const newest = named(Ask.newestTurn)
            tryVerify(() => Math.abs(conversation.contentY - (newest.y - conversation.topMargin)) < 1, 3000,
                      "the scroll to the follow-up ends")
            const page = named("ask.sessionView")
            const back = named("ask.all")
            const remove = named("ask.delete")
            const row = back.parent
            const question = findQuestionText(conversation, "Which of this spring")
            verify(question !== null)
            const bubble = question.parent

            // The first question from just above the back row to below its band.
            // A late scroll to the newest turn (a loaded machine) can still take the view away:
            // the scroll is set again until it holds.
            const rowTop = row.mapToItem(page, 0, 0).y
            let settled = 0
            for (let tries = 0; settled < 3; ++tries) {
                verify(tries < 200, "the conversation kept scrolling away from the question")
                const off = bubble.mapToItem(page, 0, 0).y - (rowTop - 6)
                if (Math.abs(off) >= 1) conversation.contentY += off
                wait(30)
                settled = Math.abs(bubble.mapToItem(page, 0, 0).y - (rowTop - 6)) < 1 ? settled + 1 : 0
            }
            waitForRendering(panel)
            const image = grabImage(panel)
            const bubbleLeft = bubble.mapToItem(panel, 0, 0).x
            const removeLeft = remove.mapToItem(panel, 0, 0).x
            const backRight = back.mapToItem(panel, back.width, 0).x
            const rowBottom = row.mapToItem(panel, 0, row.height).y
            const surface = Theme.colors.bgSurface
            let shown = 0
            for (let y = Math.ceil(row.mapToItem(panel, 0, 0).y); y < rowBottom + 6; y += 2)
                for (let x = Math.ceil(Math.max(bubbleLeft, backRight) + 4); x < removeLeft - 4; x += 7)
                    if (!Qt.colorEqual(image.pixel(x, y), surface)) ++shown
            compare(shown, 0, "pixels of the question show in the back row's band")
            // Below the band the question shows again: its own colour at its padded edge.
            const below = Math.ceil(rowBottom + 8 + 4 + 4)
            verify(below < bubble.mapToItem(panel, 0, bubble.height).y - 6,
                   "the question ends at " + bubble.mapToItem(panel, 0, bubble.height).y + ", above " + below + " + 6")
            compare(image.pixel(Math.ceil(bubbleLeft + 5), below), Theme.colors.bgSelected, "the question shows below the band")
            shoot("scrolled-under-back-row")
        }

        function test_the_footer_names_the_helper_tool() {
            Harness.setHelper(true)
            Ask.newQuestion()
            tryCompare(Ask, "face", "composing")
            const footer = findChild(named("ask.composingView"), "footerText")
            // The face's hint, the separator, then the tool's caption.
            compare(footer.text, "Search matches words literally, so ask for words people actually said. · Answered by Claude Sonnet")
            shoot("composing")
            askInBar("Which meetings?")
            waitForState("answered")
            const sessionFooter = findChild(named("ask.sessionView"), "footerText")
            compare(sessionFooter.text, "Answered by Claude Sonnet", "with a Helper tool only its caption")
            // With the model on this computer, the session face says only why answers take a moment.
            Harness.setHelper(false)
            tryCompare(sessionFooter, "text", "Answers take a moment because the model runs on this computer.")
        }

        function test_a_missing_model_refuses_questions_with_its_notice() {
            Harness.setModelReady(false)
            tryVerify(() => barLoader.item.notice !== null)
            compare(barLoader.item.isEnabled, false)
            askInBar("Anything?")
            compare(Harness.sessionIds().length, 0)
        }

        // A new question left for the list without a question asked leaves no row behind, however
        // often; one whose question was refused goes the same way.
        function test_a_new_question_left_for_the_list_leaves_nothing_behind() {
            for (let i = 0; i < 3; ++i) {
                Ask.newQuestion()
                tryCompare(Ask, "face", "composing")
                mouseClick(Spoken.control(root, Accessible.Button, Ask.text("allQuestions")))
                tryCompare(Ask, "face", "allQuestions")
            }
            compare(Harness.sessionIds().length, 0)
            compare(Ask.runningRows.count, 0)
            compare(named("ask.section.running").visible, false)

            // A new question over one still empty takes its place.
            Ask.newQuestion()
            Ask.newQuestion()
            tryCompare(Ask, "face", "composing")
            compare(Harness.sessionIds().length, 1, "the first new question is not left behind")
            compare(Harness.sessionIds()[0], Ask.faceSession)
            Ask.showAll()
            compare(Harness.sessionIds().length, 0)

            // Left for an unread answer as the panel opens again, it goes too.
            Ask.newQuestion()
            tryCompare(Ask, "face", "composing")
            Ask.panelClosed()
            const unread = Harness.addOldSession(1, "Answered while the panel was closed")
            Harness.markUnseen(unread)
            Ask.panelOpened()
            compare(Ask.face, "session")
            compare(Ask.faceSession, unread)
            compare(Harness.sessionIds(), [unread], "the new question left for the answer is gone")
            Ask.showAll()
            Harness.reset()

            // Asked from the list while Ask cannot answer: the new session stays composing.
            Harness.setModelReady(false)
            tryVerify(() => !Ask.canAsk)
            verify(!Ask.ask("Anything about penguins?"))
            compare(Ask.face, "composing")
            compare(Harness.sessionIds().length, 1)
            Ask.showAll()
            compare(Harness.sessionIds().length, 0, "the refused question's session went too")

            // A session that was asked in stays.
            Harness.setModelReady(true)
            Ask.newQuestion()
            // A new question checks again whether Ask can answer.
            tryVerify(() => Ask.canAsk)
            askInBar("Which meetings had Ann?")
            tryCompare(Ask, "face", "session")
            const asked = Ask.faceSession
            Ask.showAll()
            compare(Harness.sessionIds().length, 1)
            // Answered before the next case, whose scripted run it would otherwise take.
            tryVerify(() => Harness.stateOf(asked) === "answered", 15000)
        }

        // Picking an example puts it in the bar and the keyboard with it, ready to edit or send.
        function test_an_example_moves_the_keyboard_to_the_bar() {
            Ask.newQuestion()
            tryCompare(Ask, "face", "composing")
            const example = Spoken.control(root, Accessible.Button, Ask.examples[4].question)
            example.forceActiveFocus()
            verify(!editor().activeFocus)
            keyClick(Qt.Key_Space)
            compare(panel.draft, Ask.examples[4].question)
            verify(editor().activeFocus, "the keyboard is in the bar")
            // The new question checks again whether Ask can answer; the question is sent once it can.
            tryVerify(() => Ask.canAsk)
            keyClick(Qt.Key_Return)
            tryCompare(Ask, "face", "session")
            waitForState("answered")
            compare(Harness.asked(), [Ask.examples[4].question])
        }

        // The bar shows the question of the session on show being worked on, and offers the
        // shortcut hint only over the list of all questions.
        function test_the_bar_works_while_its_session_is_answered() {
            const bar = barLoader.item
            compare(bar.showsShortcut, true)
            compare(bar.isWorking, false)
            Harness.holdRuns()
            Harness.script({ stages: ["answering"], hold: true, result: "meetings" })
            askInBar("Who raised the roadmap?")
            tryCompare(Ask, "face", "session")
            tryCompare(bar, "isWorking", true)
            compare(bar.showsShortcut, false)
            verify(findChild(bar, "ask.submit.working").visible)
            Harness.release()
            waitForState("answered")
            tryCompare(bar, "isWorking", false)
        }

        // When the Helper failed, the notice's button switches Ask to the model on this computer.
        function test_a_failed_helper_offers_the_model_on_this_computer() {
            Harness.failHelper("Claude did not answer.")
            tryVerify(() => barLoader.item.notice !== null && barLoader.item.notice.kind === "helperUnavailable")
            const banner = findChild(barLoader.item, "askNoticeBanner")
            compare(banner.title, "Claude did not answer.")
            compare(banner.hasMessage, false)
            const button = Spoken.control(root, Accessible.Button, barLoader.item.notice.actionTitle)
            verify(button !== null, "the button is found by its words")
            shoot("helper-unavailable")
            mouseClick(button)
            compare(Harness.useLocals(), 1)
        }

        // An answer that lands while its conversation is open is seen at once; one that lands
        // while the panel is closed waits, and is seen when the panel opens on it.
        function test_an_answer_landing_in_view_is_seen() {
            askInBar("Which meetings had Ann?")
            const id = Ask.faceSession
            waitForState("answered")
            tryVerify(() => !Harness.unseen(id))
            compare(Ask.pill.kind, "idle")

            Ask.panelClosed()
            askInBar("And Bea?")
            waitForState("answered")
            wait(100)
            verify(Harness.unseen(id), "not seen while the panel is closed")
            Ask.panelOpened()
            compare(Ask.face, "session")
            verify(!Harness.unseen(id))
        }

        // The clock of running times ticks while the panel is open or a question is answered,
        // and rests otherwise; closed, the pill still counts the seconds of the one answered.
        function test_the_clock_rests_while_nothing_needs_it() {
            compare(Ask.clockRunning, true, "the panel is open")
            Ask.panelClosed()
            compare(Ask.clockRunning, false)
            Harness.holdRuns()
            Harness.script({ stages: ["answering"], hold: true, result: "meetings" })
            askInBar("Who raised the roadmap?")
            tryCompare(Ask, "clockRunning", true)
            tryVerify(() => Ask.pill.kind === "answering" && Ask.pill.elapsedSeconds >= 1, 5000, "the pill's time moves")
            Harness.release()
            waitForState("answered")
            tryCompare(Ask, "clockRunning", false)
            Ask.panelOpened()
            compare(Ask.clockRunning, true)
        }

        // The conversation is told in words; the session's identifier stays in its object name.
        // The back row comes first for the keyboard and assistive technologies.
        function test_the_conversation_is_named_in_words_after_the_back_row() {
            askInBar("Which meetings had Ann?")
            waitForState("answered")
            const body = named(Ask.sessionBodyId)
            verify(body !== null)
            compare(Ask.sessionBodyId, "ask.session.body." + Ask.faceSession)
            compare(body.Accessible.name, Ask.text("conversation"))
            verify(!Spoken.isIdentifier(body.Accessible.name))
            const turnId = findTurnId()
            tryVerify(() => named("ask.copy." + turnId) !== null)
            // From the bar's field, as Tab goes: the back row, then the conversation.
            editor().activeFocusOnTab = true
            compare(editor().nextItemInFocusChain(true), named("ask.all"))
            compare(named("ask.all").nextItemInFocusChain(true), named("ask.delete"))
            const copy = named("ask.copy." + turnId)
            let next = named("ask.delete").nextItemInFocusChain(true)
            while (next && next !== copy) next = next.parent
            verify(next === copy, "the conversation's first control, the answer's copy button, follows the back row")
            editor().activeFocusOnTab = false
        }

        // A download of Ask's model shows its progress in the bar as it goes, in place of the
        // missing model's notice.
        function test_a_running_download_shows_in_the_bar() {
            Harness.setModelReady(false)
            tryVerify(() => barLoader.item.notice !== null && barLoader.item.notice.kind === "modelMissing")
            Harness.setDownloading(-1)
            tryVerify(() => barLoader.item.notice.kind === "modelDownloading", 5000)
            const progress = findChild(barLoader.item, "askNoticeProgress")
            verify(progress.visible)
            verify(!progress.hasFraction, "no fraction reported yet")
            Harness.setDownloading(0.4)
            tryVerify(() => progress.hasFraction && Math.abs(progress.fraction - 0.4) < 1e-9, 5000)
            shoot("model-downloading")
        }

        // The text of the question that starts with `start`, anywhere under `item`.
        function findQuestionText(item, start) {
            if (item.objectName === "questionText" && item.text.startsWith(start)) return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findQuestionText(item.children[i], start)
                if (found) return found
            }
            return null
        }
        function findTurnId() {
            const conversation = named("ask.conversation")
            if (!conversation) return ""
            for (let i = 0; i < Ask.turns.count; ++i) {
                const item = findChildWithPrefix(conversation, "turn-")
                if (item) return item.objectName.substring(5)
            }
            return ""
        }
        function findChildWithPrefix(item, prefix) {
            if (item.objectName && item.objectName.startsWith(prefix)) return item
            const kids = item.children || []
            for (let i = 0; i < kids.length; ++i) {
                const found = findChildWithPrefix(kids[i], prefix)
                if (found) return found
            }
            return null
        }
    }
}
