import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Vellumo.UI
import Vellumo.Meetings
import VellumoTest

Item {
    id: stage
    width: 900
    height: 640

    Component {
        id: paneComponent
        MeetingsPane {
            width: stage.width
            height: stage.height
        }
    }
    Component {
        id: pageStandIn
        Rectangle {
            objectName: "pageStandIn"
            property string session: ""
            property var transcriptFocus: null
        }
    }
    Component {
        id: liveStandIn
        Rectangle { objectName: "liveStandIn" }
    }

    SignalSpy { id: openedSpy; signalName: "openMeeting" }
    // qmllint disable
    // A QAbstractListModel: Qt 6.4's type tables do not describe it for the linter.
    SignalSpy { id: rowsSpy; target: MeetingsList.rows; signalName: "dataChanged" }
    // qmllint enable

    TestCase {
        id: testCase
        name: "MeetingsList"
        when: windowShown

        function init() {
            Archive.resetFilters()
            Archive.setMeetings(6)
        }

        function makePane() {
            const pane = createTemporaryObject(paneComponent, stage)
            verify(pane)
            openedSpy.clear()
            openedSpy.target = pane
            return pane
        }
        function listOf(pane) { return findChild(pane, "meetings.list") }
        function settle(pane) {
            const list = listOf(pane)
            list.forceLayout()
            waitForRendering(list)
            return list
        }
        // Types `text` key by key and gives how many times the typing itself stalled long enough
        // for the search's rest (250 ms) to pass between two keys, as a loaded machine can.
        function typeInSearch(pane, text) {
            const field = findChild(findChild(pane, "meetings.search"), "field")
            field.forceActiveFocus()
            let stalls = 0
            let previousStart = -1
            for (let i = 0; i < text.length; ++i) {
                const start = Date.now()
                keyClick(text[i])
                if (previousStart >= 0 && Date.now() - previousStart >= 250) ++stalls
                previousStart = start
            }
            return stalls
        }
        function shoot(pane, name) {
            let saved = false
            verify(pane.grabToImage(result => { saved = result.saveToFile(Archive.screenshotPath(name)) }))
            tryVerify(() => saved, 10000)
        }

        function test_meetingsAreListedByDayWithTheCountAndSize() {
            const pane = makePane()
            const list = settle(pane)
            compare(list.count, 6)
            tryVerify(() => MeetingsList.subtitle.indexOf("6") >= 0 && MeetingsList.subtitle.indexOf("MB") >= 0, 10000,
                      MeetingsList.subtitle)
            // Newest day first, and the day's latest recording first.
            compare(list.itemAtIndex(0).meetingId, "2025-03-14 15.00.00")
            compare(list.itemAtIndex(1).meetingId, "2025-03-14 10.00.00")
            verify(list.itemAtIndex(0).section !== list.itemAtIndex(2).section)
            compare(MeetingsList.sectionCount(list.itemAtIndex(0).section).indexOf("2"), 0)
            tryVerify(() => list.itemAtIndex(0).participants.length === 1, 10000)
            verify(!findChild(pane, "meetings.empty").visible)
            shoot(pane, "list")
        }

        // The first item under `item` read out with `name`, as a screen reader finds it.
        function findByName(item, name) {
            if (item.Accessible.name === name && item.visible) return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = findByName(item.children[i], name)
                if (found) return found
            }
            return null
        }

        // Pointing at a plate says what it stands for; pointing at a group says so only when the
        // summariser chose it, never for the reader's own filing.
        function test_thePlatesAndTheSummarisersGroupExplainThemselvesWhenPointedAt() {
            Archive.finishMeeting("2025-03-14 15.00.00", "g2")
            const pane = makePane()
            const list = settle(pane)
            tryVerify(() => list.itemAtIndex(0) && list.itemAtIndex(0).hasSummary && list.itemAtIndex(0).hasTranscript, 5000)
            const finished = findChild(list.itemAtIndex(0), "meetings.rowStatus")
            const filedByReader = findChild(list.itemAtIndex(1), "meetings.rowStatus")
            compare(list.itemAtIndex(1).groupName, "Hiring")
            verify(!list.itemAtIndex(1).isGroupBySummariser)
            const cases = [
                {name: "transcript plate", row: finished, target: findByName(finished, ContentRules.transcriptPlate()),
                 tip: ContentRules.transcriptPlateHelp()},
                {name: "summary plate", row: finished, target: findByName(finished, ContentRules.summaryPlate()),
                 tip: ContentRules.summaryPlateHelp()},
                {name: "summariser's group", row: finished, target: findChild(finished, "group"),
                 tip: ContentRules.filedBySummariser()},
                {name: "reader's group", row: filedByReader, target: findChild(filedByReader, "group"), tip: ""},
            ]
            for (const c of cases) {
                verify(c.target, c.name)
                verify(c.target.visible, c.name)
                mouseMove(c.target, c.target.width / 2, c.target.height / 2)
                if (c.tip === "") {
                    wait(700)
                    verify(!c.target.ToolTip.visible, c.name)
                } else {
                    tryVerify(() => c.target.ToolTip.visible, 3000, c.name)
                    compare(c.target.ToolTip.text, c.tip, c.name)
                    verify(c.tip !== "", c.name)
                    if (c.name === "summary plate") shoot(pane.Window.contentItem, "plateTooltip")
                }
                mouseMove(pane, 1, 1)
                tryVerify(() => !c.target.ToolTip.visible, 3000, c.name)
            }
            compare(findChild(finished, "group").text, "Hiring")
        }

        // Scrolling collapses the header, but never while a screen reader runs; one starting
        // while the header is collapsed opens it at once.
        function test_aScreenReaderKeepsTheHeaderOpen() {
            Archive.setMeetings(24)
            const pane = makePane()
            const list = settle(pane)
            const filterRow = findChild(pane, "meetings.filterRow")
            tryVerify(() => MeetingsList.identityHeight > 0, 5000)
            const scrollTo = y => {
                list.contentY = list.originY + y
                waitForRendering(list)
            }
            scrollTo(400)
            tryVerify(() => MeetingsList.isHeaderCollapsed, 3000, "scrolling collapses the header")
            tryCompare(filterRow, "height", 0)

            Archive.setScreenReader(true)
            verify(!MeetingsList.isHeaderCollapsed, "a screen reader starting opens the header")
            tryVerify(() => filterRow.height > 0, 3000)
            for (const y of [0, 800, 400, 1200]) {
                scrollTo(y)
                verify(!MeetingsList.isHeaderCollapsed, "scrolled to " + y + " with a screen reader")
            }

            Archive.setScreenReader(false)
            scrollTo(0)
            scrollTo(400)
            tryVerify(() => MeetingsList.isHeaderCollapsed, 3000, "the screen reader gone, scrolling collapses it again")
        }
        function cleanup() { Archive.setScreenReader(false) }

        function test_arrowsMoveThroughTheRowsAndReturnOpensTheMeeting() {
            const pane = makePane()
            const list = settle(pane)
            list.forceActiveFocus()
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            compare(list.currentIndex, 1)
            keyClick(Qt.Key_Return)
            compare(openedSpy.count, 1)
            compare(openedSpy.signalArguments[0][0], "2025-03-14 10.00.00")
            keyClick(Qt.Key_Up)
            mouseClick(list.itemAtIndex(3))
            compare(openedSpy.count, 2)
            compare(openedSpy.signalArguments[1][0], list.itemAtIndex(3).meetingId)
        }

        function test_typingSearchesOnceTheTextRestsAndShowsTheEvidence() {
            const pane = makePane()
            const list = settle(pane)
            const before = Archive.searches()
            const stalls = typeInSearch(pane, "roadmap")
            compare(MeetingsList.query, "roadmap")
            tryVerify(() => Archive.segmentCount() === 1, 10000)
            // One search for the whole word, not one per key (bar a stall in the typing itself).
            const searched = Archive.searches() - before
            verify(searched >= 1 && searched <= 1 + stalls, searched + " searches, " + stalls + " stalls in the typing")
            // A title hit and a spoken hit, newest first.
            tryCompare(list, "count", 2)
            list.forceLayout()
            waitForRendering(list)
            const titled = list.itemAtIndex(0)
            compare(titled.meetingId, "2025-03-14 10.00.00") // "Roadmap planning"
            verify(titled.hasHit)
            verify(!titled.hasQuote)
            const spoken = list.itemAtIndex(1)
            compare(spoken.meetingId, "2025-03-12 10.00.00")
            verify(spoken.hasQuote)
            compare(spoken.quoteSpeaker, "Ada Lovelace") // the label named through the participants
            verify(findChild(spoken, "meetings.evidence").visible)
            // A screen reader reads where the word was found: the evidence and the quoted line.
            compare(findChild(spoken, "meetings.evidence.text").Accessible.name, spoken.evidence)
            compare(findChild(spoken, "meetings.evidence.quote").Accessible.name,
                    "Ada Lovelace, " + spoken.quoteTime + ": " + spoken.quoteText)
            verify(findChild(pane, "meetings.search.facets").visible)
            verify(findChild(pane, "meetings.search.facet.titles"))
            // The spoken chip narrows to the spoken hit only.
            MeetingsList.toggleFacet("spoken")
            tryCompare(list, "count", 1)
            list.forceLayout()
            tryVerify(() => list.itemAtIndex(0) && list.itemAtIndex(0).meetingId === "2025-03-12 10.00.00", 10000)
            shoot(pane, "filtered")
            MeetingsList.toggleFacet("spoken")
            tryCompare(list, "count", 2)
            // The field's clear button empties the query and the list comes back.
            mouseClick(findChild(findChild(pane, "meetings.search"), "clearButton"))
            tryCompare(list, "count", 6)
        }

        function test_pressingAHitsEvidenceOpensItsMeetingAtItsUsualPlace() {
            const pane = makePane()
            pane.pageComponent = pageStandIn
            const list = settle(pane)
            typeInSearch(pane, "roadmap")
            // The title hit first, then the spoken hit with its quoted line.
            tryVerify(() => list.count === 2 && list.itemAtIndex(1) && list.itemAtIndex(1).hasQuote, 10000)
            list.forceLayout()
            waitForRendering(list)
            const presses = [
                { row: 0, part: "meetings.evidence.text", meeting: "2025-03-14 10.00.00" },
                { row: 1, part: "meetings.evidence.text", meeting: "2025-03-12 10.00.00" },
                { row: 1, part: "meetings.evidence.quote", meeting: "2025-03-12 10.00.00" },
            ]
            for (const press of presses) {
                const entry = list.itemAtIndex(press.row)
                compare(entry.meetingId, press.meeting)
                const target = findChild(entry, press.part)
                tryVerify(() => target.visible && target.width > 0 && target.height > 0, 5000, press.part)
                const before = openedSpy.count
                mouseClick(target)
                compare(openedSpy.count, before + 1, press.part + " of row " + press.row)
                compare(openedSpy.signalArguments[before][0], press.meeting)
            }
            // The quote's time is not handed over: the page opens without a place to go to.
            pane.selectedMeeting = openedSpy.signalArguments[openedSpy.count - 1][0]
            compare(pane.route.kind, "transcript")
            const page = findChild(pane, "pageStandIn")
            verify(page)
            compare(page.session, "2025-03-12 10.00.00")
            verify(page.transcriptFocus === null)
        }

        function test_anEmptyArchiveShowsTheFirstRunStateAndANoMatchOffersToClearTheSearch() {
            Archive.setMeetings(0)
            const pane = makePane()
            const list = settle(pane)
            compare(list.count, 0)
            const empty = findChild(pane, "meetings.empty")
            verify(empty.visible)
            compare(MeetingsList.emptyState.action, "showMenuBar")
            shoot(pane, "empty")

            Archive.setMeetings(6)
            tryCompare(list, "count", 6)
            typeInSearch(pane, "zzz")
            tryVerify(() => MeetingsList.emptyState !== undefined && MeetingsList.emptyState.action === "clearSearch", 10000)
            mouseClick(findChild(pane, "meetings.empty.action"))
            compare(MeetingsList.query, "")
            tryCompare(list, "count", 6)
        }

        function test_aSearchShowsNothingWhileLoadingAndTheUnavailableStateWhenTheIndexFails() {
            // Nothing is known of the participants yet, and the index holds its answers back.
            Archive.holdAnswers(true)
            const pane = makePane()
            const list = settle(pane)
            MeetingsList.query = "budget"
            tryCompare(list, "count", 0)
            verify(!findChild(pane, "meetings.empty").visible) // loading: no panel, no rows
            Archive.holdAnswers(false)
            tryCompare(list, "count", 1, 10000)

            Archive.resetFilters()
            Archive.closeStore()
            MeetingsList.query = "stand-up"
            // Twenty looks for the store, a quarter of a second apart.
            tryVerify(() => Archive.overlayPhase() === "unavailable", 9000)
            tryVerify(() => MeetingsList.emptyState !== undefined && MeetingsList.emptyState.action === "rebuildIndex", 1000)
            compare(list.count, 0)
            shoot(pane, "unavailable")
            mouseClick(findChild(pane, "meetings.empty.action"))
            tryCompare(list, "count", 1, 10000)
        }

        // The first index of a large archive takes a while: a search meanwhile answers from the
        // titles, says the index is being built, and goes on by itself once it is ready. It
        // used to say the index couldn't be opened, and keep saying it.
        function test_aSearchWhileTheIndexIsBuiltAnswersFromTheTitlesThenRunsAgain() {
            const pane = makePane()
            const list = settle(pane)
            Archive.buildIndex(1200, 10001)
            const before = Archive.searches()
            MeetingsList.query = "roadmap"
            tryCompare(list, "count", 1, 5000)
            tryVerify(() => MeetingsList.subtitle.indexOf("10001") >= 0 || MeetingsList.subtitle.indexOf("10,001") >= 0, 5000,
                      MeetingsList.subtitle)
            // Longer than the twenty looks: still waiting, no false error.
            wait(6000)
            verify(Archive.overlayPhase() !== "unavailable", Archive.overlayPhase())
            verify(MeetingsList.emptyState === undefined || MeetingsList.emptyState === null
                   || MeetingsList.emptyState.action !== "rebuildIndex")
            shoot(pane, "indexBuilding")
            Archive.buildIndex(-1, 0)
            // The same search runs on the index: the spoken match joins the title's.
            tryVerify(() => Archive.searches() > before, 5000)
            tryCompare(list, "count", 2, 10000)
            verify(MeetingsList.subtitle.indexOf("10001") < 0 && MeetingsList.subtitle.indexOf("10,001") < 0)
        }

        // A folder the program may not read used to vanish from the list without a word.
        function test_anUnreadableFolderIsARowThatSaysWhyAndDoesNotOpen() {
            const pane = makePane()
            const list = settle(pane)
            Archive.makeUnreadable("2025-03-13 10.00.00")
            tryVerify(() => findChild(pane, "meetings.row.2025-03-13 10.00.00") !== null, 5000)
            const row = findChild(pane, "meetings.row.2025-03-13 10.00.00")
            tryVerify(() => row.problem !== "", 5000)
            verify(row.title.indexOf("2025-03-13 10.00.00") >= 0, row.title)
            const problem = findChild(row, "meetings.row.problem")
            verify(problem.visible)
            let opened = 0
            const count = () => ++opened
            list.opened.connect(count)
            mouseClick(findChild(row, "meetings.rowStatus"))
            wait(200)
            list.opened.disconnect(count)
            compare(opened, 0)
            // The row stands under "Unknown date", at the end.
            list.positionViewAtEnd()
            waitForRendering(list)
            shoot(pane, "unreadable")
        }

        function test_theDateFilterOpensFromTheKeyboardAndFiltersByWholeDays() {
            const pane = makePane()
            const list = settle(pane)
            const pill = findChild(pane, "meetings.filter.pill")
            pill.forceActiveFocus()
            keyClick(Qt.Key_Return)
            const popover = findChild(pane, "meetings.filter.popover")
            tryCompare(popover, "opened", true)
            compare(MeetingsList.monthTitle, "March 2025")
            verify(!MeetingsList.canApplyDates)
            // March 2025 begins on a Saturday; weeks start on Monday: the 13th is cell 17.
            // Days are picked from the keyboard too: Tab reaches a day, Space or Return picks it.
            // The day cells are the grid's own children (a repeater makes them), not the pane's.
            const grid = findChild(pane, "meetings.filter.grid")
            const day = (index) => Array.from(grid.children).find(c => c.objectName === "meetings.filter.day." + index)
            const thirteenth = day(17)
            thirteenth.forceActiveFocus()
            verify(thirteenth.activeFocus)
            keyClick(Qt.Key_Space)
            tryVerify(() => MeetingsList.dayCells[17].isSelected, 2000, "Space did not pick the day")
            const twelfth = day(16)
            twelfth.forceActiveFocus()
            keyClick(Qt.Key_Return)
            verify(MeetingsList.dateFooter.indexOf("2 meetings") >= 0 || MeetingsList.dateFooter.indexOf("4 meetings") >= 0,
                   MeetingsList.dateFooter)
            mouseClick(findChild(pane, "meetings.filter.apply"))
            tryCompare(popover, "opened", false)
            verify(MeetingsList.hasDateRange)
            tryCompare(list, "count", 4)
            verify(findChild(pane, "meetings.filter.clearRange").visible)
            mouseClick(findChild(pane, "meetings.filter.clearRange"))
            tryCompare(list, "count", 6)
        }

        function test_thePaneRoutesToTheListTheLiveTranscriptOrThePage() {
            const pane = makePane()
            pane.pageComponent = pageStandIn
            pane.liveComponent = liveStandIn
            compare(pane.route.kind, "list")
            verify(findChild(pane, "meetings.list"))
            pane.selectedMeeting = "2025-03-13 15.00.00"
            compare(pane.route.kind, "transcript")
            const page = findChild(pane, "pageStandIn")
            verify(page)
            compare(page.session, "2025-03-13 15.00.00")
            // The recording's own meeting, not listed yet: the live transcript.
            pane.liveSession = "2025-03-14 16.00.00"
            pane.isRecording = true
            pane.isOn = true
            pane.selectedMeeting = "2025-03-14 16.00.00"
            compare(pane.route.kind, "live")
            verify(findChild(pane, "liveStandIn"))
            // A place from the live transcript is handed to the page once the folder is listed.
            pane.livePlace({ session: "2025-03-14 16.00.00", startMs: 42000 })
            pane.isRecording = false
            Archive.setMeetings(7) // the index now lists a 7th, older folder, not the live one
            compare(pane.route.kind, "live")
            pane.selectedMeeting = "2025-03-11 15.00.00"
            verify(pane.handover === null) // another meeting: the place is dropped
        }

        function test_aRunningJobShowsOnItsRowWithProgressAndItsCancelStopsThatJob() {
            const pane = makePane()
            const list = settle(pane)
            const running = "2025-03-14 10.00.00"
            Archive.runJob(running, "summary", 0.42)
            const entry = list.itemAtIndex(1)
            compare(entry.meetingId, running)
            const row = findChild(entry, "meetings.rowStatus")
            const progress = findChild(row, "progress")
            tryVerify(() => progress.visible, 5000)
            verify(findChild(progress, "line").text.indexOf("42%") >= 0, findChild(progress, "line").text)
            // The other rows have no job and no cancel.
            const idle = findChild(list.itemAtIndex(0), "meetings.rowStatus")
            verify(!findChild(idle, "progress").visible)
            verify(!findChild(idle, "cancel").visible)
            // Cancel shows under the pointer and stops the summary of this meeting's folder.
            const cancel = findChild(row, "cancel")
            verify(cancel.visible)
            mouseMove(row, row.width / 2, row.height / 2)
            tryCompare(cancel, "opacity", 1, 2000)
            shoot(pane, "running")
            mouseClick(cancel)
            compare(Archive.cancels(), [Archive.folderOf(running) + "|summary"])
            compare(openedSpy.count, 0) // cancelling does not open the meeting
            // A job waiting in the queue shows too and cancels the pipeline it waits for.
            Archive.endJobs()
            tryVerify(() => !progress.visible, 5000)
            verify(list.itemAtIndex(1) === entry) // the rows were updated in place
            Archive.runJob(running, "transcription", -1)
            tryVerify(() => progress.visible, 5000)
            // Waiting, nothing of it runs: its bar stays still (moving bars of waiting meetings
            // kept the processor busy).
            const bar = findChild(progress, "bar")
            tryVerify(() => bar.isWaiting, 5000)
            verify(!findChild(bar, "segment").visible)
            verify(!findChild(row, "spinner").visible, "a waiting job's row spins")
            mouseClick(findChild(row, "cancel"))
            compare(Archive.cancels()[1], Archive.folderOf(running) + "|transcription")
        }

        // The rows a change of the jobs redrew, as sorted row numbers.
        function redrawnRows() {
            const rows = new Set()
            for (const args of rowsSpy.signalArguments)
                for (let row = args[0].row; row <= args[1].row; ++row) rows.add(row)
            return Array.from(rows).sort((a, b) => a - b)
        }

        function test_aJobUpdateRedrawsOnlyTheRowsOfMeetingsWithJobs() {
            const pane = makePane()
            const list = settle(pane)
            compare(list.count, 6)
            const first = list.itemAtIndex(0).meetingId
            const fifth = list.itemAtIndex(4).meetingId
            const steps = [
                // Two jobs far apart move on together: the rows between them stay as they are.
                { name: "both progress", jobs: [first, fifth], fraction: 0.5, redrawn: [0, 4] },
                { name: "both progress again", jobs: [first, fifth], fraction: 0.6, redrawn: [0, 4] },
                // A job that ends is taken off its row.
                { name: "one ends", jobs: [first], fraction: 0.7, redrawn: [0, 4] },
                { name: "nothing changed", jobs: [first], fraction: 0.7, redrawn: [] },
                { name: "the last ends", jobs: [], fraction: 0, redrawn: [0] },
            ]
            Archive.runJobs([first, fifth], "transcription", 0.2)
            for (const step of steps) {
                rowsSpy.clear()
                Archive.runJobs(step.jobs, "transcription", step.fraction)
                compare(redrawnRows(), step.redrawn, step.name)
                for (let row = 0; row < list.count; ++row) {
                    const entry = list.itemAtIndex(row)
                    if (!entry && row !== 0 && row !== 4) continue // not made: off the view
                    const hasJob = step.jobs.indexOf(entry.meetingId) >= 0
                    compare(entry.activity !== null && entry.activity !== undefined, hasJob, step.name + ", row " + row)
                    if (hasJob) verify(Math.abs(entry.activity.fraction - step.fraction) < 1e-9, step.name)
                }
            }
        }

        // A row's fields as the list model gives them: its roles are the row's properties, in
        // their order (meetingId first), after Qt.UserRole.
        readonly property var roleOf: ({ meetingId: 0, section: 2, sectionCount: 3, title: 4, participants: 7,
                                         groupName: 9, hasHit: 15, evidence: 16, activity: 22 })
        function field(row, name) {
            const rows = MeetingsList.rows
            return rows.data(rows.index(row, 0), Qt.UserRole + roleOf[name])
        }
        // Meeting n of the archive: two a day going back from the 14th, newest first.
        function meetingOf(n) {
            const day = 14 - Math.floor(n / 2)
            return "2025-03-" + (day < 10 ? "0" : "") + day + (n % 2 === 0 ? " 15.00.00" : " 10.00.00")
        }
        readonly property var archiveTitles: ["Quarterly budget review", "Roadmap planning", "Hiring sync with the design team",
                                              "Customer interview: Acme", "Weekly stand-up", "Board preparation"]

        // Rows are made when a view reads them, and kept while they stay: a row read before a
        // change and one never read until after it both show their meeting's fields of now.
        function test_rowsReadBeforeAndAfterAChangeShowTheFieldsOfTheirMeeting() {
            Archive.holdAnswers(true) // the participants come later
            Archive.setMeetings(24)
            const pane = makePane()
            const list = settle(pane)
            compare(list.count, 24)
            compare(field(0, "meetingId"), list.itemAtIndex(0).meetingId) // the roles are read right
            verify(!list.itemAtIndex(23), "the last row is drawn: the case needs one no view has read")
            const check = (rows, meetings, participants, name, perDay = "2") => {
                for (let k = 0; k < rows.length; ++k) {
                    const row = rows[k], n = meetings[k]
                    compare(field(row, "meetingId"), meetingOf(n), name + ", row " + row)
                    compare(field(row, "title"), archiveTitles[n % 6], name + ", row " + row)
                    compare(field(row, "groupName"), n % 3 === 0 ? "Planning" : n % 3 === 1 ? "Hiring" : "", name + ", row " + row)
                    compare(field(row, "participants").length, participants, name + ", row " + row)
                    // Each day's heading counts its listed meetings, whether a view drew it or not.
                    compare(field(row, "sectionCount"), MeetingsList.sectionCount(field(row, "section")), name)
                    verify(field(row, "sectionCount").indexOf(perDay) === 0, name + ": " + field(row, "sectionCount"))
                }
            }
            check([0, 1, 22], [0, 1, 22], 0, "before the participants")
            // Row 23 is first read once the participants are in; rows 0 and 1 were made before.
            Archive.holdAnswers(false)
            tryVerify(() => Archive.overlayPhase() === "ready", 10000)
            check([0, 1, 22, 23], [0, 1, 22, 23], 1, "with the participants")
            compare(field(23, "participants")[0], "Ada Lovelace")

            // A job shows on the row of its meeting, drawn or not, and leaves with it.
            Archive.runJob(meetingOf(23), "summary", 0.5)
            verify(Math.abs(field(23, "activity").fraction - 0.5) < 1e-9)
            verify(!field(22, "activity"))
            Archive.endJobs()
            verify(!field(23, "activity"))

            // The group filter takes rows from the top and between: every row after shows its own
            // meeting, not the one that was at its place.
            MeetingsList.groupFilterID = "g2"
            compare(list.count, 8)
            check([0, 3, 7], [1, 10, 22], 1, "one group", "1")
            MeetingsList.groupFilterID = ""
            compare(list.count, 24)
            check([0, 1, 12, 23], [0, 1, 12, 23], 1, "every group again")

            // A search's hits carry their evidence; clearing it takes the evidence away.
            MeetingsList.query = "roadmap"
            tryCompare(list, "count", 4)
            check([0, 3], [1, 19], 1, "searching", "1")
            verify(field(3, "hasHit"))
            verify(field(3, "evidence") !== "")
            MeetingsList.query = ""
            compare(list.count, 24)
            verify(!field(1, "hasHit"))
            compare(field(1, "evidence"), "")
            check([1, 19], [1, 19], 1, "after the search")
        }

        function test_theLiveRowsTimeMovesEachSecondWithoutRebuildingTheList() {
            const pane = makePane()
            Archive.startLive(65)
            pane.liveSession = "2025-03-14 16.00.00"
            pane.isRecording = true
            pane.isOn = true
            const list = settle(pane)
            const liveRow = findChild(pane, "meetings.liveRow")
            verify(liveRow.visible)
            const status = findChild(liveRow, "meetings.liveRow.status")
            tryCompare(status, "duration", "1:05", 2000)
            // The page's own reads (disk use, participants) have landed before the list is watched.
            tryVerify(() => MeetingsList.subtitle.indexOf("MB") >= 0 && Archive.overlayPhase() === "ready", 10000)
            const revision = MeetingsList.revision
            const firstEntry = list.itemAtIndex(0)
            Archive.advanceClock(1000)
            tryCompare(status, "duration", "1:06", 3000)
            Archive.advanceClock(60000)
            tryCompare(status, "duration", "2:06", 3000)
            // Only the time moved: the rows were not read again and kept their delegates.
            compare(MeetingsList.revision, revision)
            verify(list.itemAtIndex(0) === firstEntry)
            // A search hides the live row.
            MeetingsList.query = "budget"
            verify(!liveRow.visible)
        }
    }
}
