import QtQuick
import QtQuick.Controls.Basic as Basic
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

    // A page of a given width.
    Component {
        id: sizedPage
        MeetingPage {
            height: root.height
        }
    }

    // Stands in for the groups screen's picker: the page's side of the slot is what is tested.
    Component {
        id: pickerStub
        Rectangle {
            objectName: "stubPicker"
            property string groupId: ""
            property bool filingFailed: false
            signal filed(string groupId)
            signal editGroups()
            width: 90
            height: 24
            color: "transparent"
        }
    }

    TestCase {
        name: "MeetingPage"
        when: windowShown

        function openPage(path, id) {
            const page = createTemporaryObject(pageComponent, root, { meetingPath: path, meetingId: id || "" })
            verify(page)
            tryCompare(page.model, "loaded", true)
            return page
        }
        function child(page, name) {
            let found = null
            tryVerify(() => (found = findChild(page, name)) !== null, 2000, name)
            if (found.opened === undefined && found.width !== undefined) waitForRendering(found)
            return found
        }
        // An item of the page as it is drawn now: the summary's rows are made anew with each
        // edit, and the rows they replace may linger a moment outside the page.
        function drawnChild(item, name) {
            let found = null
            const look = (node) => {
                for (let i = 0; !found && i < node.children.length; ++i) {
                    const next = node.children[i]
                    if (next.objectName === name) found = next
                    else look(next)
                }
            }
            tryVerify(() => { found = null; look(item); return found !== null }, 2000, name)
            return found
        }
        // The one of the items so named that shows now: the timeline keeps rows that scrolled
        // out (hidden, with the names they had) for the rows that scroll in.
        function shownChild(item, name) {
            let found = null
            const look = (node) => {
                for (let i = 0; !found && i < node.children.length; ++i) {
                    const next = node.children[i]
                    if (next.objectName === name && next.visible) found = next
                    else look(next)
                }
            }
            tryVerify(() => { found = null; look(item); return found !== null }, 2000, name)
            return found
        }
        // How a bar of row controls follows the pointer: `over(i)` puts the pointer on row i
        // (0 or 1), `bar(i)` is that row's bar and `leave()` takes the pointer off the rows. The
        // next row takes the bar at once, the bar stays a moment after the pointer leaves (0.18 s),
        // and leaving and coming straight back never hides it.
        function checkTheBarFollowsThePointer(over, bar, leave) {
            over(0)
            tryCompare(bar(0), "isRevealed", true)
            over(1)
            verify(bar(1).isRevealed && !bar(0).isRevealed, "the next row takes the bar at once")
            wait(300)
            verify(bar(1).isRevealed, "the first row's late release leaves it on the second")
            const left = Date.now()
            leave()
            const rightAfter = bar(1).isRevealed
            wait(80)
            const aMomentAfter = bar(1).isRevealed
            // A loaded machine can sleep past the wait itself: only a shorter pause tells.
            if (Date.now() - left < 150) {
                verify(rightAfter, "still shown right after the pointer left")
                verify(aMomentAfter, "still shown a moment after the pointer left")
            }
            tryCompare(bar(1), "isRevealed", false, 1000)
            over(0)
            tryCompare(bar(0), "isRevealed", true)
            leave()
            over(0)
            wait(300)
            verify(bar(0).isRevealed, "back within the wait, the bar stayed")
        }
        // The first shown item of that name under the item, or null: none is waited for.
        function visibleChild(item, name) {
            for (let i = 0; i < item.children.length; ++i) {
                const next = item.children[i]
                if (!next.visible) continue
                if (next.objectName === name) return next
                const inner = visibleChild(next, name)
                if (inner) return inner
            }
            return null
        }
        // The lines the timeline lists now, by index (markers left out).
        function lineIndices(page) {
            const list = findChild(page, "meeting.lines")
            const indices = []
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row && row.model && !row.model.isMarker) indices.push(row.model.index)
            }
            return indices
        }
        // Opens a menu from its button and picks a row; the menu's rows live in the window's
        // overlay, so they are looked for under the menu itself.
        function chooseFromMenu(page, button, menuName, rowId) {
            const opener = child(page, button)
            mouseClick(opener)
            const menu = child(opener, menuName)
            tryCompare(menu, "opened", true)
            const entry = child(menu.contentItem, menuName + "." + rowId)
            waitForRendering(entry)
            mouseClick(entry)
        }
        // Scrolls the summary until the item stands near its top, so that a menu opening
        // below it fits the window.
        function scrollSummaryTo(page, item) {
            const flick = child(page, "meeting.summary").children[0].contentItem
            // The fields of editing mode settle over a frame or two: scrolled again until it stays.
            for (let i = 0; i < 3; ++i) {
                flick.contentY = Math.max(0, Math.min(flick.contentY + item.mapToItem(flick, 0, 0).y - 60,
                                                      flick.contentHeight - flick.height))
                waitForRendering(flick)
            }
        }
        // Picks a row of the first action point's owner menu.
        function chooseOwner(page, rowId) {
            scrollSummaryTo(page, drawnChild(page, "meeting.summary.row.actions.0"))
            const chip = drawnChild(page, "meeting.summary.row.actions.0.owner")
            // The pointer comes to the row first, as a reader's does.
            mouseMove(chip)
            wait(100)
            mouseClick(chip)
            const menu = child(chip, "meeting.summary.row.actions.0.ownerMenu")
            tryCompare(menu, "opened", true)
            const entry = child(menu.contentItem, "meeting.summary.row.actions.0.ownerMenu." + rowId)
            waitForRendering(entry)
            // The menu settles where it opens before it is clicked.
            wait(200)
            mouseClick(entry)
            tryCompare(menu, "opened", false, 2000, rowId)
        }
        // The summary pane's state block stands in the middle of the pane: the middle of what it
        // draws (its mark down to its last visible piece) within two pixels of the pane's own.
        function stateOffCentre(page, state) {
            const pane = findChild(page, "meeting.summary")
            let top = Infinity, bottom = -Infinity
            for (const name of ["mark", "icon", "title", "message", "action"]) {
                const part = findChild(state, name)
                if (!part || !part.visible || part.height <= 0) continue
                const at = part.mapToItem(page, 0, 0).y
                top = Math.min(top, at)
                bottom = Math.max(bottom, at + part.height)
            }
            if (top === Infinity) return Infinity
            return (top + bottom) / 2 - (pane.mapToItem(page, 0, 0).y + pane.height / 2)
        }
        function verifyCentredInPane(page, state, what) {
            waitForRendering(page)
            tryVerify(() => Math.abs(stateOffCentre(page, state)) <= 2, 2000,
                      what + " is centred in the pane (off by " + stateOffCentre(page, state) + ")")
        }
        function summaryFlick(page) { return child(page, "meeting.summary").children[0].contentItem }
        // Whether the item is drawn within the other's rectangle.
        function isInside(item, outer) {
            const at = item.mapToItem(outer, 0, 0)
            return at.x >= 0 && at.y >= 0 && at.x + item.width <= outer.width + 0.5 && at.y + item.height <= outer.height + 0.5
        }
        function shoot(page, name) {
            waitForRendering(page)
            const path = Archive.screenshotPath(name)
            grabImage(page).save(path)
            verify(Archive.exists(path))
        }

        function init() {
            Archive.setRecording(false)
            Theme.setInputs(false, false, false, false)
            Archive.holdLoads(false)
            Archive.cancelExports()
        }

        function test_showsTheTranscriptAndTitle() {
            const page = openPage(Archive.meeting("shows"))
            compare(page.model.title, "Budget review")
            tryVerify(() => lineIndices(page).length === 3)
            compare(lineIndices(page), [0, 1, 2])
            verify(findChild(page, "meeting.transcript.state") === null)
            verify(findChild(page, "meeting.group.error") === null)
            tryCompare(page.model, "canPlay", true)
            verify(!child(page, "meeting.audio.message").visible)
            compare(page.model.mode, "timeline")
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

        // Each state of a transcript that cannot be read yet, with its one action.
        function test_transcriptStates_data() {
            return [
                { tag: "loading", kind: "loading" },
                { tag: "waiting", kind: "banner", action: "" },
                { tag: "failed", kind: "banner", action: "retry" },
                { tag: "transcribing", kind: "progress" },
                { tag: "unreadable", kind: "banner", action: "reveal" },
            ]
        }
        function test_transcriptStates(data) {
            let page
            if (data.tag === "loading") {
                Archive.holdLoads(true)
                page = createTemporaryObject(pageComponent, root, { meetingPath: Archive.meeting("state-loading") })
            } else if (data.tag === "waiting") {
                page = openPage(Archive.pendingMeeting("state-waiting"))
            } else if (data.tag === "failed") {
                page = openPage(Archive.failedMeeting("state-failed"))
            } else if (data.tag === "transcribing") {
                page = openPage(Archive.pendingMeeting("state-transcribing"))
                Archive.runJob(page.model, "transcription", 0.4)
            } else {
                page = openPage(Archive.unreadableMeeting("state-unreadable"))
            }
            tryCompare(page.model.transcriptState, "kind", data.kind)
            verify(child(page, "meeting.transcript.state").visible)
            verify(findChild(page, "meeting.lines") === null)
            if (data.kind === "banner") {
                compare(page.model.transcriptState.action, data.action)
                verify(child(page, "meeting.transcript.banner").visible)
            }
            if (data.tag === "failed") {
                verify(child(page, "meeting.transcript.log").visible)
                compare(page.model.transcriptState.log.indexOf("ran out of memory") > 0, true)
                const before = Archive.retries()
                mouseClick(child(page, "meeting.transcript.retry"))
                compare(Archive.retries(), before + 1)
            }
            if (data.tag === "transcribing") {
                verify(child(page, "meeting.transcript.cancel").visible)
                // While pending, the job shows in the body, not in a progress row above it.
                verify(!child(page, "meeting.progress").visible)
            }
        }

        // The transcription finished while the page was open: its end shows the transcript the
        // job wrote, without opening the meeting again.
        function test_theTranscriptAJobWroteShowsWhenTheJobEnds() {
            const path = Archive.pendingMeeting("job-ends")
            const page = openPage(path)
            tryCompare(page.model.transcriptState, "kind", "banner")
            Archive.runJob(page.model, "transcription", 0.5)
            tryCompare(page.model.transcriptState, "kind", "progress")
            Archive.longMeeting("job-ends", 60)
            Archive.endJob(page.model)
            tryVerify(() => findChild(page, "meeting.lines") !== null && lineIndices(page).length > 0, 5000,
                      "the written transcript's lines show")
            verify(findChild(page, "meeting.transcript.state") === null)
            compare(page.model.title, "Budget review")
            // It opens at its beginning, as a meeting opened afresh does.
            waitForRendering(page)
            const list = findChild(page, "meeting.lines")
            verify(list.atYBeginning, "the transcript opened at " + list.contentY + ", not at its top")
            compare(lineIndices(page)[0], 0)
        }

        function test_screenshots_data() {
            const states = ["loading", "waiting", "failed", "transcribing", "done", "summaryAbsent", "summaryRunning",
                            "summaryFailed", "summaryDone", "summaryIncomplete", "summaryNoModel", "summaryHelper", "topicsAll",
                            "ownerMenu", "compactHeader", "narrowHeader", "waitingForSpeakerModel", "heardLive",
                            "inlineCode", "summaryEditing", "busyMenu", "speakerMenu", "notices", "recovery", "spine"]
            const rows = []
            for (const state of states)
                for (const dark of [false, true])
                    rows.push({ tag: state + (dark ? "-dark" : "-light"), state: state, dark: dark })
            return rows
        }
        function test_screenshots(data) {
            Theme.setInputs(data.dark, false, false, false)
            let page
            const name = "look-" + data.tag
            switch (data.state) {
            case "loading":
                Archive.holdLoads(true)
                page = createTemporaryObject(pageComponent, root, { meetingPath: Archive.meeting(name) })
                break
            case "waiting": page = openPage(Archive.pendingMeeting(name)); break
            case "failed": page = openPage(Archive.failedMeeting(name)); break
            case "transcribing":
                page = openPage(Archive.pendingMeeting(name))
                Archive.runJob(page.model, "transcription", 0.4)
                break
            case "done":
                page = openPage(Archive.meeting(name))
                tryVerify(() => lineIndices(page).length === 3)
                tryVerify(() => page.model.duration > 0 && page.model.bars.some(height => height > 0))
                break
            case "summaryAbsent":
                page = openPage(Archive.meeting(name))
                page.model.setMode("summary")
                break
            case "summaryRunning":
            case "summaryFailed":
                page = openPage(Archive.meeting(name))
                page.model.setMode("summary")
                mouseClick(child(page, "meeting.summary.action"))
                tryVerify(() => Archive.summaryRequested())
                // The job's report arrives as it does in the program.
                if (data.state === "summaryRunning") {
                    Archive.runJob(page.model, "summary", 0.4)
                    // The bar's fill slides to its share; the picture shows it there.
                    const fill = child(child(page, "meeting.progress"), "fill")
                    tryVerify(() => Math.abs(fill.width - 0.4 * fill.parent.width) < 1)
                }
                if (data.state === "summaryFailed") Archive.finishSummary(false)
                break
            case "summaryDone":
                page = openPage(Archive.summarisedMeeting(name))
                break
            case "summaryIncomplete":
                page = openPage(Archive.summarisedMeetingMissing(name, 3))
                break
            case "summaryNoModel":
            case "summaryHelper":
                page = openPage(Archive.meeting(name))
                page.model.setMode("summary")
                mouseClick(child(page, "meeting.summary.action"))
                tryVerify(() => Archive.summaryRequested())
                Archive.finishSummaryFailing(data.state === "summaryHelper" ? "helperUnavailable" : "modelUnavailable")
                tryCompare(page.model.summary, "kind", "failed")
                break
            case "topicsAll":
                page = openPage(Archive.summarisedMeeting(name))
                mouseClick(child(page, "meeting.summary.topics.toggle"))
                tryCompare(child(page, "meeting.summary.allTopics"), "visible", true)
                break
            case "ownerMenu":
                Archive.namePerson("p-ari", "Ari")
                page = openPage(Archive.summarisedMeeting(name))
                page.model.beginEditing()
                mouseClick(child(page, "meeting.summary.row.actions.0.owner"))
                tryCompare(child(child(page, "meeting.summary.row.actions.0.owner"), "meeting.summary.row.actions.0.ownerMenu"), "opened", true)
                break
            case "compactHeader":
                page = openPage(Archive.longMeeting(name, 20))
                foldHeaderByScrolling(page)
                break
            case "waitingForSpeakerModel":
                page = openPage(Archive.pendingMeeting(name), name)
                Archive.waitForSpeakerModel(page.model)
                tryCompare(page.model.transcriptState, "action", "downloadModel")
                break
            case "heardLive":
                page = openPage(Archive.heardLiveMeeting(name), name)
                Archive.runJob(page.model, "transcription", 0.4)
                tryCompare(child(page, "meeting.transcript.provisional"), "visible", true)
                break
            case "inlineCode":
                page = openPage(Archive.summarisedMeetingSaying(name, "Run `make check` before the **release**, then tag it.",
                                                                "Ship `v2.1` on Friday"))
                break
            case "summaryEditing": {
                // An edited bullet and a section the edits replaced, in editing mode, with the
                // pointer on the action points' first row.
                const path = Archive.summarisedMeeting(name)
                page = openPage(path)
                page.model.editSummaryRow("decisions", 1, "Cut the travel line by a tenth")
                page.model.addSummaryRow("actions", "Share the hiring plan")
                tryVerify(() => Archive.readFile(path + "/summary.edits.json").indexOf("hiring plan") >= 0)
                page.model.beginEditing()
                tryCompare(page.model, "isEditing", true)
                scrollSummaryTo(page, drawnChild(page, "meeting.summary.decisions"))
                mouseMove(drawnChild(page, "meeting.summary.row.actions.0"), 60, 8)
                tryCompare(drawnChild(page, "meeting.summary.actions.controls"), "opacity", 1)
                break
            }
            case "busyMenu": {
                // The more menu while the meeting is transcribed: deleting is held back, and the
                // pointer rests on that row.
                page = openPage(Archive.meeting(name))
                Archive.runJob(page.model, "transcription", 0.4)
                mouseClick(child(page, "meeting.more"))
                const menu = child(child(page, "meeting.more"), "meeting.moreMenu")
                tryCompare(menu, "opened", true)
                const remove = child(menu.contentItem, "meeting.moreMenu.delete")
                waitForRendering(remove)
                mouseMove(remove, remove.width / 2, remove.height / 2)
                tryCompare(menu, "hovered", "delete")
                break
            }
            case "speakerMenu": {
                page = openPage(Archive.meeting(name))
                tryVerify(() => lineIndices(page).length === 3)
                page.model.beginEditing()
                mouseClick(child(page, "meeting.line.0.speaker"))
                const menu = child(child(page, "meeting.line.0.speaker"), "meeting.line.0.speakerMenu")
                tryCompare(menu, "opened", true)
                waitForRendering(menu.contentItem)
                break
            }
            case "notices": {
                const path = Archive.meeting(name)
                page = openPage(path)
                Archive.blockFile(path + "/meeting.json")
                page.model.fileInto("grp_1")
                Archive.runJob(page.model, "transcription", 0.4)
                page.model.requestDelete()
                mouseClick(child(child(page, "meeting.delete.dialog"), "confirm"))
                child(page, "meeting.delete.error")
                child(page, "meeting.group.error")
                break
            }
            case "recovery": {
                const path = Archive.meeting(name)
                Archive.writeFile(path + "/transcript.edits.json", "{ damaged")
                page = openPage(path)
                tryVerify(() => lineIndices(page).length === 3)
                page.model.editLine(0, "Hello.")
                child(page, "meeting.transcript.edits.recover")
                break
            }
            case "spine":
                page = openPage(Archive.meeting(name))
                tryCompare(page.model, "canPlay", true)
                tryVerify(() => lineIndices(page).length === 3)
                page.model.seekTo(6 / page.model.duration)
                tryVerify(() => Math.abs(shownChild(page, "meeting.line.1").fill - 0.4) < 0.01)
                break
            case "narrowHeader":
                page = createTemporaryObject(sizedPage, root, { meetingPath: Archive.meeting(name), width: 440 })
                tryCompare(page.model, "loaded", true)
                tryVerify(() => lineIndices(page).length === 3)
                break
            }
            // A menu lives in the window's overlay, above the page.
            const inOverlay = ["ownerMenu", "busyMenu", "speakerMenu", "recovery"].indexOf(data.state) >= 0
            shoot(inOverlay ? page.Window.contentItem : page, "meeting-" + data.tag)
            if (data.state === "loading") Archive.holdLoads(false)
        }

        function test_summaryStates() {
            const page = openPage(Archive.meeting("summary-states"))
            page.model.setMode("summary")
            compare(page.model.summary.kind, "absent")
            const noSummary = page.model.summary.title
            verify(noSummary.length > 0)
            mouseClick(child(page, "meeting.summary.action"))
            tryVerify(() => Archive.summaryRequested())
            compare(page.model.summary.kind, "running")
            // While it is written: the no-summary state without its button.
            const absent = child(page, "meeting.summary.absent")
            verify(absent.visible)
            compare(absent.title, noSummary)
            verify(!findChild(page, "meeting.summary.action").visible, "no second request while one runs")
            verifyCentredInPane(page, absent, "the no-summary state while one is written")
            Archive.finishSummary(false)
            tryCompare(page.model.summary, "kind", "failed")
            const failed = child(page, "meeting.summary.failed")
            verify(failed.visible)
            verify(page.model.summary.message.indexOf("stopped before") >= 0)
            verifyCentredInPane(page, failed, "the failure state")
            mouseClick(child(failed, "meeting.summary.action"))
            tryVerify(() => Archive.summaryRequested())
            Archive.finishSummary(true)
            tryCompare(page.model.summary, "kind", "present")
            verify(child(page, "meeting.summary.decisions").visible)
            // The summary itself reads from the top of the pane, not from where the state stood.
            const prose = child(page, "meeting.summary.prose")
            const paneTop = findChild(page, "meeting.summary").mapToItem(page, 0, 0).y
            tryVerify(() => prose.mapToItem(page, 0, 0).y - paneTop < 40, 2000, "the summary starts at the top")
        }

        // A summary that left parts of the meeting out says how many under a machine notice, one
        // part and several in their own words, and offers nothing to press: trying again would
        // meet the same parts.
        function test_anIncompleteSummaryCountsTheMissingParts_data() {
            return [ { tag: "one part", parts: 1 }, { tag: "three parts", parts: 3 } ]
        }
        function test_anIncompleteSummaryCountsTheMissingParts(data) {
            const page = openPage(Archive.summarisedMeetingMissing("incomplete-" + data.parts, data.parts))
            const notice = child(page, "meeting.summary.notice")
            verify(notice.visible)
            compare(notice.tone, "machine")
            verify(notice.title.indexOf(String(data.parts)) >= 0, notice.title)
            verify(notice.title.indexOf("%") < 0, notice.title)
            verify(notice.title.indexOf(data.parts === 1 ? "part of" : "parts of") >= 0, notice.title)
            compare(page.model.summary.action, "", "no button on the notice")
            verify(child(page, "meeting.summary.decisions").visible, "the summary stands under it")
        }

        // The no-summary state keeps to the middle of the pane, before a request and while the
        // summary is written, as the pane grows and shrinks.
        function test_theNoSummaryStateStaysInTheMiddleOfThePane_data() {
            return [
                { tag: "absent", running: false },
                { tag: "running", running: true },
            ]
        }
        function test_theNoSummaryStateStaysInTheMiddleOfThePane(data) {
            const page = openPage(Archive.meeting("summary-middle-" + data.tag))
            page.model.setMode("summary")
            if (data.running) {
                mouseClick(child(page, "meeting.summary.action"))
                tryVerify(() => Archive.summaryRequested())
                Archive.runJob(page.model, "summary", 0.4)
                tryCompare(page.model.summary, "kind", "running")
                tryVerify(() => findChild(page, "meeting.progress").visible)
            }
            const absent = child(page, "meeting.summary.absent")
            verify(absent.visible)
            verifyCentredInPane(page, absent, "at the window's height")
            for (const height of [420, root.height + 200, root.height]) {
                page.height = height
                verifyCentredInPane(page, absent, "at " + height + " high")
            }
            // Nothing to scroll while the state fits.
            const flick = summaryFlick(page)
            verify(flick.contentHeight <= flick.height + 0.5, "the state fits: " + flick.contentHeight + " in " + flick.height)
            // Too short for it, the pane scrolls the state, and tells the page nothing: only a
            // summary's scrolling folds the header.
            page.height = 150
            tryVerify(() => flick.contentHeight > flick.height + 20, 2000, "the state scrolls in a short pane")
            const told = []
            const listen = offset => told.push(offset)
            const pane = child(page, "meeting.summary")
            pane.scrollOffset.connect(listen)
            flick.contentY = 20
            compare(told, [], "a state's scrolling is not told")
            pane.scrollOffset.disconnect(listen)
            if (data.running) Archive.finishSummary(false)
        }

        // A summary job on a meeting that has a summary: its progress shows in the page's row
        // above the body, and the pane hides the earlier summary behind the no-summary state
        // without a button until the new one is there.
        function test_aRunningSummaryShowsItsProgressAboveAndHidesTheEarlierOne() {
            const page = openPage(Archive.summarisedMeeting("summary-running"))
            compare(page.model.summary.kind, "present")
            verify(child(page, "meeting.summary.decisions").visible)
            compare(child(page, "meeting.progress").visible, false)
            // In a short window the summary scrolls; it is read down to its end.
            page.height = 360
            const flick = summaryFlick(page)
            tryVerify(() => flick.contentHeight > flick.height + 40, 2000,
                      "the summary is longer than the pane: " + flick.contentHeight + " in " + flick.height)
            flick.contentY = flick.contentHeight - flick.height
            waitForRendering(flick)
            verify(flick.contentY > 40, "scrolled down")

            Archive.runJob(page.model, "summary", 0.4)
            tryCompare(page.model.summary, "kind", "running")
            const progress = child(page, "meeting.progress")
            verify(progress.visible, "the job shows above the body")
            verify(page.progress.title.length > 0)
            compare(page.progress.fraction, 0.4)
            const absent = child(page, "meeting.summary.absent")
            verify(absent.visible)
            verify(absent.title.length > 0 && absent.title === page.model.summary.title)
            verify(!findChild(page, "meeting.summary.action").visible, "no button while a summary is written")
            verify(!findChild(page, "meeting.summary.prose").visible, "the earlier summary is hidden")
            verify(!findChild(page, "meeting.summary.decisions"), "no section of the earlier summary")
            // The body starts under the progress row.
            const body = findChild(page, "meeting.summary")
            verify(body.mapToItem(page, 0, 0).y >= progress.mapToItem(page, 0, progress.height).y - 0.5)
            // The state stands in the middle of the pane, though the earlier summary had been
            // read scrolled down.
            verifyCentredInPane(page, absent, "the no-summary state over an earlier summary")
            // The other views keep the row too.
            page.model.setMode("timeline")
            tryVerify(() => lineIndices(page).length === 3)
            verify(child(page, "meeting.progress").visible)
        }

        // Why no summary could be made decides the one way on: try again, the settings, the
        // model on this computer, or none at all.
        function test_aFailedSummaryOffersTheWayOnItsReasonAllows_data() {
            return [
                { tag: "other", action: "summarise", asks: 1 },
                { tag: "allChunksFailed", action: "summarise", asks: 1 },
                { tag: "summaryRejected", action: "summarise", asks: 1 },
                { tag: "modelUnavailable", action: "openSettings", settings: 1 },
                { tag: "helperUnavailable", action: "useLocalModel", local: 1, asks: 1 },
                { tag: "nothingToSummarize", action: "" },
            ]
        }
        function test_aFailedSummaryOffersTheWayOnItsReasonAllows(data) {
            const page = openPage(Archive.meeting("summary-failed-" + data.tag))
            page.model.setMode("summary")
            mouseClick(child(page, "meeting.summary.action"))
            tryVerify(() => Archive.summaryRequested())
            Archive.finishSummaryFailing(data.tag)
            tryCompare(page.model.summary, "kind", "failed")
            compare(page.model.summary.action, data.action)
            verify(child(page, "meeting.summary.failed").visible)
            verify(page.model.summary.message.length > 0)
            const button = child(child(page, "meeting.summary.failed"), "meeting.summary.action")
            compare(button.visible, data.action !== "")
            if (!button.visible) return
            compare(button.text, page.model.summary.actionLabel)
            const settings = Archive.settingsOpened()
            const local = Archive.localModelChosen()
            mouseClick(button)
            compare(Archive.settingsOpened() - settings, data.settings || 0)
            compare(Archive.localModelChosen() - local, data.local || 0)
            compare(Archive.summaryRequested(), (data.asks || 0) > 0)
            Archive.finishSummary(true)
        }

        // One key point of three topics: the rest are read behind the disclosure, which keeps
        // its state while the summary changes under it.
        function test_theFullTopicListOpensAndClosesBehindTheKeyPoints() {
            const page = openPage(Archive.summarisedMeeting("topics-all"))
            compare(page.model.mode, "summary")
            const topics = page.model.summarySections.find(s => s.section === "topics")
            verify(topics.isKeyPoints)
            compare(topics.rows.length, 1)
            compare(topics.rows[0].text, "Budget")
            compare(topics.allTopics, ["Budget", "Hiring", "Travel"])
            const toggle = child(page, "meeting.summary.topics.toggle")
            const list = child(page, "meeting.summary.allTopics")
            verify(toggle.visible)
            verify(!list.visible)
            compare(toggle.text, topics.showAllLabel)
            mouseClick(toggle)
            tryCompare(list, "visible", true)
            compare(toggle.text, topics.hideLabel)
            // An edit redraws the sections; the list stays open.
            page.model.editSummaryRow("decisions", 0, "Move the roles into November")
            tryVerify(() => page.model.summarySections[0].rows[0].text === "Move the roles into November")
            verify(child(page, "meeting.summary.allTopics").visible)
            mouseClick(child(page, "meeting.summary.topics.toggle"))
            tryCompare(child(page, "meeting.summary.allTopics"), "visible", false)
        }

        // The owner of an action point: picked from the people, typed when someone else, or
        // cleared; each lands in the reader's summary edits.
        function test_anActionPointsOwnerIsChosenTypedAndCleared() {
            Archive.namePerson("p-ari", "Ari")
            Archive.namePerson("p-dana", "Dana")
            const path = Archive.summarisedMeeting("owners")
            const page = openPage(path)
            verify(page.model.ownerCandidates.indexOf("Ari") >= 0 && page.model.ownerCandidates.indexOf("Dana") >= 0)
            const chip = drawnChild(page, "meeting.summary.row.actions.0.owner")
            compare(chip.label, "Dana")
            verify(!chip.isSelectable, "outside editing the owner cannot be changed")
            // Nobody named: hidden until editing and the pointer is on the row.
            const bare = drawnChild(page, "meeting.summary.row.actions.1.owner")
            compare(bare.opacity, 0)
            page.model.beginEditing()
            tryCompare(page.model, "isEditing", true)
            compare(bare.opacity, 0)
            scrollSummaryTo(page, drawnChild(page, "meeting.summary.row.actions.0"))
            mouseMove(drawnChild(page, "meeting.summary.row.actions.1"), 20, 8)
            verify(bare.opacity < 1, "the chip fades in as the row's controls do")
            tryCompare(bare, "opacity", 1)
            // The menu ticks nobody, offers the people, and a name is taken at once.
            mouseClick(bare)
            const menu = child(bare, "meeting.summary.row.actions.1.ownerMenu")
            tryCompare(menu, "opened", true)
            verify(menu.rows.find(r => r.id === "owner.none").isTicked)
            mouseClick(child(menu.contentItem, "meeting.summary.row.actions.1.ownerMenu.person.Ari"))
            tryCompare(menu, "opened", false)
            tryVerify(() => Archive.readFile(path + "/summary.edits.json").indexOf("Ari") >= 0)
            tryCompare(drawnChild(page, "meeting.summary.row.actions.1.owner"), "label", "Ari")
            // Someone else: a field in place of the chip; Escape leaves the owner as it was.
            chooseOwner(page, "owner.someoneElse")
            let field = drawnChild(page, "meeting.summary.row.actions.0.owner.field")
            tryCompare(field, "visible", true)
            mouseClick(field)
            keyClick(Qt.Key_Escape)
            tryCompare(field, "visible", false)
            compare(page.model.summarySections.find(s => s.section === "actions").rows[0].owner, "Dana")
            tryCompare(page.model, "isEditing", true)
            chooseOwner(page, "owner.someoneElse")
            field = drawnChild(page, "meeting.summary.row.actions.0.owner.field")
            tryCompare(field, "visible", true)
            mouseClick(field)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            keyClick("K"); keyClick("i"); keyClick("m")
            keyClick(Qt.Key_Return)
            tryVerify(() => Archive.readFile(path + "/summary.edits.json").indexOf("Kim") >= 0)
            tryCompare(drawnChild(page, "meeting.summary.row.actions.0.owner"), "label", "Kim")
            // Nobody: the owner goes.
            chooseOwner(page, "owner.none")
            tryVerify(() => page.model.summarySections.find(s => s.section === "actions").rows[0].owner === "")
            verify(Archive.readFile(path + "/summary.edits.json").indexOf("Kim") < 0)
        }

        // A person renamed in People while the page is open: the lines, the participants and
        // the summary's notice follow without reopening the page.
        function test_aRenamedSpeakerShowsOnTheOpenPage() {
            Archive.namePerson("p-priya", "Priya")
            const path = Archive.summarisedMeetingNaming("renamed", "Priya")
            Archive.bindSpeaker(path, "them", "p-priya")
            const page = openPage(path)
            compare(page.model.summary.notice, "")
            verify(page.model.people.indexOf("Priya") >= 0)
            page.model.setMode("timeline")
            tryVerify(() => lineIndices(page).length === 3)
            const list = findChild(page, "meeting.lines")
            const speakerOfLine1 = () => {
                for (let i = 0; i < list.count; ++i) {
                    const row = list.itemAtIndex(i)
                    if (row && row.model && !row.model.isMarker && row.model.index === 1) return row.model.speaker
                }
                return ""
            }
            compare(speakerOfLine1(), "Priya")
            Archive.namePerson("p-priya", "Priya Shah")
            wait(50)
            compare(speakerOfLine1(), "Priya", "nothing is read again before the change is announced")
            Archive.announceSpeakerChange()
            tryVerify(() => page.model.people.indexOf("Priya Shah") >= 0)
            verify(page.model.people.indexOf("Priya") < 0)
            tryVerify(() => speakerOfLine1() === "Priya Shah")
            compare(page.model.summary.notice, "namesChanged")
            // A page that went stops listening.
            const watchers = Archive.speakerWatchers()
            page.destroy()
            tryVerify(() => Archive.speakerWatchers() === watchers - 1)
        }

        // The header's group control comes from the groups screen through the page's slot:
        // the page binds the meeting's group and files the meeting when it is told to.
        function test_theGroupSlotFilesTheMeeting() {
            const path = Archive.meeting("group-slot")
            const page = createTemporaryObject(pageComponent, root, { meetingPath: path, groupPicker: pickerStub })
            tryCompare(page.model, "loaded", true)
            const picker = child(page, "stubPicker")
            compare(picker.groupId, "grp_unfiled")
            compare(picker.filingFailed, false)
            picker.filed("grp_team")
            tryVerify(() => Archive.readFile(path + "/meeting.json").indexOf("grp_team") >= 0)
            tryCompare(picker, "groupId", "grp_team")
            verify(Archive.readFile(path + "/meeting.json").indexOf("Budget review") >= 0, "the title stays")
            const navigations = signalSpy.createObject(root, { target: page, signalName: "navigateTo" })
            picker.editGroups()
            compare(navigations.count, 1)
            compare(navigations.signalArguments[0][0], "groups")
            // A page without a picker has no empty control.
            const bare = openPage(Archive.meeting("group-none"))
            compare(child(bare, "meeting.groupSlot").item, null)
        }

        // The header's four layouts by its width; the date line always explains its languages.
        function test_theHeaderFollowsItsWidth_data() {
            return [
                { tag: "full", width: 900, participants: true, stacked: false, actions: true },
                { tag: "withoutParticipants", width: 520, participants: false, stacked: false, actions: true },
                { tag: "stackedDate", width: 470, participants: false, stacked: true },
                { tag: "actionsCollapsed", width: 410, participants: false, stacked: true, actions: false },
            ]
        }
        function test_theHeaderFollowsItsWidth(data) {
            const page = createTemporaryObject(sizedPage, root, { meetingPath: Archive.meeting("width-" + data.tag), width: data.width })
            tryCompare(page.model, "loaded", true)
            const header = child(page, "meeting.header")
            compare(header.widthClass, data.tag)
            // The switches never run under the buttons: search and export give way first.
            const centre = child(page, "meeting.centreGroup")
            const search = child(page, "meeting.search")
            const first = search.visible ? search : child(page, "meeting.edit")
            verify(centre.mapToItem(header, centre.width, 0).x <= first.mapToItem(header, 0, 0).x - 6)
            if (data.actions === undefined) data.actions = header.roomForAllActions
            tryVerify(() => page.model.participants !== "")
            compare(child(page, "meeting.participants").visible, data.participants)
            compare(child(page, "meeting.subtitle.stacked").visible, data.stacked)
            compare(child(page, "meeting.subtitle").visible, !data.stacked)
            compare(child(page, "meeting.search").visible, data.actions)
            compare(child(page, "meeting.export").visible, data.actions)
            const folded = page.model.moreMenu(header.actionsCollapsed).some(r => r.command === "toggleSearch")
            compare(folded, !data.actions)
            const date = child(page, data.stacked ? "meeting.subtitle.stacked" : "meeting.subtitle")
            compare(date.Accessible.description, page.model.labels.languageExplanation)
            verify(page.model.labels.languageExplanation.length > 0)
        }

        // The view switch offers the summary first and the transcript last, at its full width in
        // a wide window; folding, the identity block rises as it fades.
        function test_theViewSwitchAndTheFoldingIdentity() {
            const page = createTemporaryObject(sizedPage, root, { meetingPath: Archive.meeting("view-switch"), width: 900, height: 900 })
            tryCompare(page.model, "loaded", true)
            const views = child(page, "meeting.mode")
            compare(views.items.map(i => i.value), ["summary", "email", "minutes", "timeline"])
            compare(views.size, "medium")
            verify(views.width >= 340, "the switch is at least 340 wide: " + views.width)
            const identity = child(page, "meeting.identityFrame")
            compare(identity.transform[0].y, 0)
            const header = child(page, "meeting.header")
            const column = child(header, "meeting.header.column")
            compare(column.y, 20)
            compare(header.height - column.y - column.height, 16)
            verify(identity.height > 0)
            compare(header.foldMotion.duration, 140, "the header folds on the header's curve")
        }

        // The header folds as the reader scrolls the body down and opens again at its top,
        // moving there rather than jumping. The fold is driven by scrolling, as a reader drives
        // it: a fold set by hand is the page's to undo at the body's next report.
        function test_theHeaderFoldsAndOpensWithItsMotion() {
            const page = openPage(Archive.longMeeting("fold-motion", 20))
            const identity = child(page, "meeting.identityFrame")
            const header = child(page, "meeting.header")
            const column = child(header, "meeting.header.column")
            const bottomPadding = () => header.height - column.y - column.height
            const list = child(page, "meeting.lines")
            tryVerify(() => list.count > 10)
            tryCompare(column, "y", 20)
            const expanded = header.height
            // Where the header stands the moment the fold is decided: it has not moved yet.
            let atTheTurn = null
            const turned = () => { atTheTurn = { column: column.y, identity: identity.height } }
            page.isHeaderCollapsedChanged.connect(turned)
            for (let step = 0; step < 12 && !page.isHeaderCollapsed; ++step) {
                mouseWheel(list, list.width / 2, list.height / 2, 0, -120)
                wait(50)
            }
            verify(page.isHeaderCollapsed, "scrolling the body folds the header")
            verify(atTheTurn && atTheTurn.column > 10 && atTheTurn.identity > 0, "the header folds as it moves, not at once")
            tryCompare(identity.transform[0], "y", -6)
            tryCompare(identity, "opacity", 0)
            tryCompare(column, "y", 10)
            tryCompare(identity, "height", 0)
            compare(bottomPadding(), 10)
            verify(header.height < expanded)
            atTheTurn = null
            for (let step = 0; step < 40 && page.isHeaderCollapsed; ++step) {
                mouseWheel(list, list.width / 2, list.height / 2, 0, 120)
                wait(50)
            }
            page.isHeaderCollapsedChanged.disconnect(turned)
            verify(!page.isHeaderCollapsed, "scrolling back to the top opens the header")
            verify(atTheTurn && atTheTurn.column < 20, "the header opens as it moves, not at once")
            tryCompare(identity.transform[0], "y", 0)
            tryCompare(identity, "opacity", 1)
            tryCompare(column, "y", 20)
            tryCompare(header, "height", expanded)
        }

        // Scrolls the transcript with the wheel, as a reader does, until the header folds, and
        // waits for the page to settle.
        function foldHeaderByScrolling(page) {
            const list = child(page, "meeting.lines")
            tryVerify(() => list.count > 10)
            for (let step = 0; step < 12 && !page.isHeaderCollapsed; ++step) {
                mouseWheel(list, list.width / 2, list.height / 2, 0, -120)
                wait(50)
            }
            verify(page.isHeaderCollapsed, "scrolling the body folds the header")
            tryCompare(child(page, "meeting.compactTitle"), "opacity", 1)
            const header = child(page, "meeting.header")
            // The header's height and the body's clear band move together; wait until both rest.
            let last = ""
            tryVerify(() => {
                const now = header.height + "/" + list.headerItem.height + "/" + list.contentY
                const still = now === last
                last = now
                return still
            }, 3000)
            return list
        }

        // The clear band the timeline keeps for the folded header moves with the design's
        // standard motion (0.14 s), as the summary's does.
        function test_theTimelinesBandMovesWithTheStandardMotion() {
            const page = openPage(Archive.meeting("timeline-band"))
            tryVerify(() => lineIndices(page).length === 3)
            const timeline = child(page, "meeting.timeline")
            const band = child(timeline, "meeting.timeline.band")
            compare(band.motion.duration, 140)
            timeline.topPadding = 60
            verify(band.height < 60, "the band moves to its new height")
            tryCompare(band, "height", 60)
        }

        // Scrolled until the header folds, the body's rows follow right under the folded header:
        // no empty band is left where the full header was.
        function test_aFoldedHeaderHasTheBodysRowsRightUnderIt() {
            const page = openPage(Archive.longMeeting("fold-by-scrolling", 20))
            const list = foldHeaderByScrolling(page)
            const header = child(page, "meeting.header")
            const headerBottom = header.mapToItem(page, 0, header.height).y
            compare(list.mapToItem(page, 0, 0).y, headerBottom, "the body starts at the folded header")
            // The clear band the body keeps for the full header is scrolled out of sight.
            const band = list.headerItem.children[0]
            verify(band.height > 0, "the folded header leaves the body a band to scroll under it")
            verify(band.mapToItem(page, 0, band.height).y <= headerBottom + 0.5,
                   "the band ends above the header's bottom: " + band.mapToItem(page, 0, band.height).y + " > " + headerBottom)
            // The topmost thing drawn in the body is a row of the transcript (the tape or a line).
            const tape = child(list.headerItem, "meeting.tape")
            let topRow = null
            let topRowY = Infinity
            const candidates = [tape]
            for (let i = 0; i < list.count; ++i) {
                const item = list.itemAtIndex(i)
                if (item) candidates.push(item)
            }
            for (const item of candidates) {
                const y = item.mapToItem(page, 0, 0).y
                if (y + item.height > headerBottom && y < topRowY) {
                    topRow = item
                    topRowY = y
                }
            }
            verify(topRow !== null)
            verify(topRowY <= headerBottom + 8, "the first row sits right under the folded header: " + topRowY + " vs " + headerBottom)
        }

        // Collapsed, the header keeps the title in short beside the controls when there is
        // room; clicking it starts a rename, which opens the header again.
        function test_theCollapsedHeaderShowsTheTitleInShort() {
            // Folded as the reader folds it, by scrolling: a fold set on a page that never
            // scrolled opens again at the body's first report of where it stands.
            const wide = createTemporaryObject(sizedPage, root, { meetingPath: Archive.longMeeting("compact-wide", 20), width: 900 })
            tryCompare(wide.model, "loaded", true)
            const title = child(wide, "meeting.compactTitle")
            compare(title.isShown, false)
            foldHeaderByScrolling(wide)
            tryCompare(title, "isShown", true)
            tryCompare(title, "opacity", 1)
            verify(child(wide, "meeting.header").identityHeight > 0, "the expanded height is kept while collapsed")
            mouseClick(title)
            tryCompare(wide.model, "isRenaming", true)
            tryCompare(wide, "isHeaderCollapsed", false)
            wide.updateHeaderCollapse(5000)
            compare(wide.isHeaderCollapsed, false, "a rename keeps the header open")
            wide.model.cancelRename()
            const narrow = createTemporaryObject(sizedPage, root, { meetingPath: Archive.meeting("compact-narrow"), width: 460 })
            tryCompare(narrow.model, "loaded", true)
            narrow.isHeaderCollapsed = true
            const hidden = child(narrow, "meeting.compactTitle")
            wait(300)
            compare(hidden.isShown, false)
            compare(hidden.opacity, 0)
        }

        function test_aSummaryOpensOnItAndItsTextNeverReachesRichTextRaw() {
            const page = openPage(Archive.summarisedMeeting("summary-open"))
            compare(page.model.mode, "summary")
            const questions = page.model.summarySections.find(s => s.section === "questions")
            const styled = questions.rows[0].styled
            verify(styled.indexOf("<b>travel</b>") < 0, styled)
            verify(styled.indexOf("&lt;b&gt;travel&lt;/b&gt;") >= 0, styled)
            verify(styled.indexOf("javascript") < 0, styled)
            verify(page.model.summary.proseStyled.indexOf("<b>under plan</b>") >= 0)
        }

        // Inline code in the summary's Markdown is set in a fixed-width face, in the prose and in
        // a section's rows alike (it used to be drawn as the text around it).
        function test_inlineCodeInTheSummaryIsSetInAFixedWidthFace() {
            const code = "iiiiiiiiiiiiiiii"
            const page = openPage(Archive.summarisedMeetingSaying("summary-code", "Run `" + code + "` now",
                                                                  "Ship `" + code + "` now"))
            compare(page.model.mode, "summary")
            const measure = Qt.createQmlObject("import QtQuick; Text { textFormat: Text.PlainText }", page)
            const prose = findTexts(child(page, "meeting.summary.prose")).find(t => t.text.indexOf(code) >= 0)
            verify(prose !== undefined, "the paragraph shows its text")
            measure.font.family = prose.font.family
            measure.font.pixelSize = prose.font.pixelSize
            measure.text = "Run " + code + " now"
            verify(prose.implicitWidth > measure.implicitWidth + 20,
                   "prose " + prose.implicitWidth + " against proportional " + measure.implicitWidth)
            const decisions = child(page, "meeting.summary.decisions")
            const row = findTexts(decisions).find(t => t.text.indexOf(code) >= 0)
            verify(row !== undefined, "the decision's row shows its text")
            measure.font.family = row.font.family
            measure.font.pixelSize = row.font.pixelSize
            measure.text = "Ship " + code + " now"
            verify(row.implicitWidth > measure.implicitWidth + 20,
                   "row " + row.implicitWidth + " against proportional " + measure.implicitWidth)
            measure.destroy()
        }
        function findTexts(item) {
            let found = []
            for (let i = 0; i < item.children.length; ++i) {
                const c = item.children[i]
                if (c.visible && typeof c.text === "string" && c.textFormat !== undefined && c.font !== undefined
                    && c.font !== null && c.implicitWidth !== undefined) found.push(c)
                found = found.concat(findTexts(c))
            }
            return found
        }

        function test_copyingTheSummaryPutsItsMarkdownOnTheClipboard() {
            const page = openPage(Archive.summarisedMeeting("summary-copy"))
            const before = Archive.valuableOutputs()
            child(page, "meeting.summary.prose")
            const overviewCopy = child(page, "meeting.summary.copy")
            verify(!overviewCopy.isCopied)
            keyClick(Qt.Key_C, Qt.ControlModifier | Qt.ShiftModifier)
            tryVerify(() => Archive.clipboardText().indexOf("- **Dana:** Send the revised plan") >= 0)
            verify(Archive.clipboardText().indexOf("## ") === 0)
            compare(Archive.valuableOutputs(), before + 1)
            // The shortcut presses the overview's copy button, which says it copied.
            verify(overviewCopy.isCopied, "the overview's button shows the copy")
            // A section's copy button takes that section alone.
            mouseClick(child(page, "meeting.summary.decisions.copy"))
            tryVerify(() => Archive.clipboardText().indexOf("- Keep the travel line as it is") >= 0)
            verify(Archive.clipboardText().indexOf("Dana") < 0)
            compare(Archive.valuableOutputs(), before + 2)
            // The folded menu's Markdown row copies the whole summary and says so, as the buttons do.
            const told = signalSpy.createObject(root, { target: Clipboard, signalName: "announced" })
            page.model.runCommand("copyMarkdown", "")
            tryVerify(() => Archive.clipboardText().indexOf("- **Dana:** Send the revised plan") >= 0)
            compare(told.count, 1, "the copy is told to a screen reader")
            compare(told.signalArguments[0][0], page.model.labels.copied)
            compare(Archive.valuableOutputs(), before + 3)
        }

        // A bullet the reader changed carries the changed mark while the page is edited, where a
        // transcript line carries its own: left of the marker, drawn in the accent colour.
        // Untouched bullets, and every bullet outside editing, show none.
        function test_anEditedBulletIsMarkedWhileEditing() {
            const path = Archive.summarisedMeeting("summary-marks")
            const page = openPage(path)
            page.model.editSummaryRow("decisions", 1, "Cut the travel line by a tenth")
            tryVerify(() => Archive.readFile(path + "/summary.edits.json").indexOf("a tenth") >= 0)
            tryVerify(() => page.model.summarySections[0].rows[1].isChanged)
            verify(!drawnChild(page, "meeting.summary.row.decisions.1.changed").visible, "no mark outside editing")
            page.model.beginEditing()
            tryCompare(page.model, "isEditing", true)
            const mark = drawnChild(page, "meeting.summary.row.decisions.1.changed")
            tryCompare(mark, "visible", true)
            verify(!drawnChild(page, "meeting.summary.row.decisions.0.changed").visible, "an untouched bullet has no mark")
            const marker = drawnChild(page, "meeting.summary.row.decisions.1.marker")
            // The rows take their editing heights first.
            waitForRendering(page)
            wait(50)
            const at = mark.mapToItem(page, mark.width / 2, mark.height / 2)
            verify(at.x < marker.mapToItem(page, 0, 0).x, "the mark stands left of the marker")
            // 17 left of the marker's slot and 7 below its top, where the slot's 2 points above
            // the glyph begin.
            compare(mark.mapToItem(marker, 0, 0).x, -17)
            compare(mark.mapToItem(marker, 0, 0).y, 7 - 2)
            verify(at.x > findChild(page, "meeting.summary").mapToItem(page, 0, 0).x, "inside the pane")
            const picture = grabImage(page)
            verify(Qt.colorEqual(picture.pixel(Math.floor(at.x), Math.floor(at.y)), Theme.colors.accent),
                   "the mark is drawn: " + picture.pixel(Math.floor(at.x), Math.floor(at.y)) + " at " + at.x + "," + at.y)
            // The paragraph carries its own mark once changed; the whole summary can be put back.
            verify(!drawnChild(page, "meeting.summary.prose.changed").visible)
            page.model.editProse("Hiring slipped, so the quarter came in under plan.")
            tryCompare(drawnChild(page, "meeting.summary.prose.changed"), "visible", true)
            const restore = drawnChild(page, "meeting.summary.restore")
            compare(restore.text, page.model.labels.lineRestore)
            page.model.endEditing()
            tryCompare(page.model, "isEditing", false)
            tryCompare(restore, "visible", false)
            page.model.beginEditing()
            tryCompare(restore, "visible", true)
            scrollSummaryTo(page, restore)
            mouseClick(restore)
            tryVerify(() => !page.model.summary.proseChanged && !page.model.summarySections[0].rows[1].isChanged)
            tryCompare(restore, "visible", false)
            compare(page.model.summarySections[0].rows[1].text, "Keep the travel line as it is")
        }

        // In editing mode each section offers a button that opens one field for a missed row; a
        // second section's button moves the field there, dropping what the first held; a
        // committed text adds one row and closes the field; ending editing closes it too.
        function test_aRowIsAddedThroughItsSectionsAddButton() {
            const path = Archive.summarisedMeeting("summary-add")
            const page = openPage(path)
            const shown = name => { const found = findChild(page, name); return found !== null && found.visible }
            verify(!shown("meeting.summary.add.decisions"), "no add button outside editing")
            page.model.beginEditing()
            tryCompare(page.model, "isEditing", true)
            const addDecision = drawnChild(page, "meeting.summary.add.decisions")
            tryCompare(addDecision, "visible", true)
            compare(addDecision.text, page.model.summarySections[0].addLabel)
            verify(!shown("meeting.summary.add.decisions.field"), "no field before the button is pressed")
            mouseClick(addDecision)
            const decisionField = drawnChild(page, "meeting.summary.add.decisions.field")
            tryCompare(decisionField, "isEditing", true, 2000, "the field takes the keyboard at once")
            verify(!addDecision.visible, "the field stands in the button's place")
            keyClick("X")
            const addQuestion = drawnChild(page, "meeting.summary.add.questions")
            scrollSummaryTo(page, addQuestion)
            mouseClick(addQuestion)
            tryVerify(() => !shown("meeting.summary.add.decisions.field"), 2000, "one field at a time")
            const questionField = drawnChild(page, "meeting.summary.add.questions.field")
            tryCompare(questionField, "isEditing", true)
            for (const key of "Who books it")
                keyClick(key)
            keyClick(Qt.Key_Return)
            tryVerify(() => Archive.readFile(path + "/summary.edits.json").indexOf("Who books it") >= 0)
            tryVerify(() => !shown("meeting.summary.add.questions.field"), 2000, "a committed field closes")
            compare(page.model.summarySections.find(s => s.section === "questions").rows.length, 2)
            compare(page.model.summarySections[0].rows.length, 2, "the dropped field added nothing")
            const addAgain = drawnChild(page, "meeting.summary.add.questions")
            scrollSummaryTo(page, addAgain)
            mouseClick(addAgain)
            tryCompare(drawnChild(page, "meeting.summary.add.questions.field"), "isEditing", true)
            keyClick("Y")
            page.model.endEditing()
            tryVerify(() => !shown("meeting.summary.add.questions.field"), 2000, "editing's end closes the field")
            page.model.beginEditing()
            tryCompare(page.model, "isEditing", true)
            wait(50)
            verify(!shown("meeting.summary.add.questions.field"), "and it stays closed")
            compare(page.model.summarySections.find(s => s.section === "questions").rows.length, 2, "nothing typed was added")
        }

        // An add field keeps its place while the reader clicks into another field with nothing
        // typed; with something typed, leaving it so adds the row. The done button ends editing
        // and drops what the field held.
        function test_anAddFieldLeftForAnotherFieldAddsWhatWasTyped() {
            const path = Archive.summarisedMeeting("summary-add-leave")
            const page = openPage(path)
            const shown = name => { const found = findChild(page, name); return found !== null && found.visible }
            const decisions = () => page.model.summarySections.find(s => s.section === "decisions").rows.map(r => r.text)
            page.model.beginEditing()
            tryCompare(page.model, "isEditing", true)
            const before = decisions()
            mouseClick(drawnChild(page, "meeting.summary.add.decisions"))
            const field = drawnChild(page, "meeting.summary.add.decisions.field")
            tryCompare(field, "isEditing", true)
            const prose = drawnChild(page, "meeting.summary.prose.text")
            mouseClick(prose)
            tryCompare(prose, "isEditing", true)
            wait(50)
            verify(shown("meeting.summary.add.decisions.field"), "nothing typed: the field stays open")
            compare(decisions(), before)

            mouseClick(field)
            tryCompare(field, "isEditing", true)
            for (const key of "Hire in May")
                keyClick(key)
            mouseClick(prose)
            tryVerify(() => Archive.readFile(path + "/summary.edits.json").indexOf("Hire in May") >= 0, 2000,
                      "what was typed is added when the field is left")
            tryVerify(() => !shown("meeting.summary.add.decisions.field"), 2000, "and the field closes")
            compare(decisions(), before.concat(["Hire in May"]))

            mouseClick(drawnChild(page, "meeting.summary.add.decisions"))
            tryCompare(drawnChild(page, "meeting.summary.add.decisions.field"), "isEditing", true)
            for (const key of "Dropped")
                keyClick(key)
            mouseClick(child(page, "meeting.edit.done"))
            tryCompare(page.model, "isEditing", false)
            wait(50)
            verify(Archive.readFile(path + "/summary.edits.json").indexOf("Dropped") < 0, "done drops the open field")
            compare(decisions(), before.concat(["Hire in May"]))
        }

        // The overview heads the summary with its title and offers the copy of the whole summary
        // while the pointer is over it, and only then.
        function test_theOverviewShowsTheTitleAndCopiesTheSummaryWhileHovered() {
            const page = openPage(Archive.summarisedMeetingTitled("summary-overview", "Third quarter review"))
            const title = drawnChild(page, "meeting.summary.title")
            compare(title.text, "Third quarter review")
            verify(title.visible)
            compare(title.font.pixelSize, Theme.font("title2").pixelSize)
            const reveal = drawnChild(page, "meeting.summary.copy.reveal")
            mouseMove(drawnChild(page, "meeting.summary.row.decisions.0"), 40, 6)
            tryCompare(reveal, "isRevealed", false)
            mouseMove(title, 5, 5)
            tryCompare(reveal, "isRevealed", true)
            const before = Archive.valuableOutputs()
            mouseClick(drawnChild(page, "meeting.summary.copy"))
            tryVerify(() => Archive.clipboardText().indexOf("# Third quarter review") === 0)
            compare(Archive.valuableOutputs(), before + 1)
            mouseMove(drawnChild(page, "meeting.summary.row.decisions.0"), 40, 6)
            tryCompare(reveal, "isRevealed", false)
            // Without a title there is no title line.
            const untitled = openPage(Archive.summarisedMeeting("summary-untitled"))
            verify(!drawnChild(untitled, "meeting.summary.title").visible)
        }

        // A summary a Helper tool wrote says so under its heading; one written on this computer
        // names no model (it used to show an empty note for every summary).
        function test_theOverviewNamesOnlyAHelperModel_data() {
            return [
                { tag: "local", model: "qwen", shown: false },
                { tag: "helper", model: "helper:claude/sonnet", shown: true },
            ]
        }
        function test_theOverviewNamesOnlyAHelperModel(data) {
            const page = openPage(Archive.summarisedMeetingBy("summary-by-" + data.tag, data.model))
            const note = drawnChild(page, "meeting.summary.provenance")
            compare(note.visible, data.shown)
            if (data.shown) verify(note.text.indexOf("sonnet") >= 0 || note.text.indexOf("Sonnet") >= 0, note.text)
            else compare(note.text, "")
        }

        // A row's controls stay a moment after the pointer leaves and go to the next row at once.
        function test_aRowKeepsItsControlsAMomentAfterThePointerLeaves() {
            const page = openPage(Archive.summarisedMeeting("summary-row-hover"))
            const heading = drawnChild(page, "meeting.summary.decisions.header")
            checkTheBarFollowsThePointer(index => mouseMove(drawnChild(page, "meeting.summary.row.decisions." + index), 40, 6),
                                         index => drawnChild(page, "meeting.summary.row.decisions." + index + ".controls"),
                                         () => mouseMove(heading, 5, 5))
        }

        // A section's heading is ruled; its count is set in the fixed-width face; its controls
        // show only while the pointer is over that section, in the order restore, checklist,
        // copy, with restore only while editing a section the edits replaced.
        function test_aSectionHeaderRevealsItsControlsInOrder() {
            const path = Archive.summarisedMeeting("summary-header")
            const page = openPage(path)
            const header = drawnChild(page, "meeting.summary.actions.header")
            compare(header.look, "ruled")
            verify(findChild(header, "rule").visible)
            compare(drawnChild(page, "meeting.summary.actions.count").font.family, Theme.font("mono").family)
            mouseMove(drawnChild(page, "meeting.summary.prose"), 5, 5)
            const actions = drawnChild(page, "meeting.summary.actions.controls")
            const decisions = drawnChild(page, "meeting.summary.decisions.controls")
            tryVerify(() => !actions.isRevealed && !decisions.isRevealed, 1000, "hidden until the pointer comes")
            mouseMove(drawnChild(page, "meeting.summary.row.actions.1"), 40, 6)
            tryVerify(() => actions.isRevealed && !decisions.isRevealed, 1000, "one section's controls at a time")
            mouseMove(drawnChild(page, "meeting.summary.row.decisions.0"), 40, 6)
            tryVerify(() => decisions.isRevealed && !actions.isRevealed, 1000, "they follow the pointer")
            verify(!drawnChild(page, "meeting.summary.decisions.checklist").visible, "the checklist is the action points' alone")
            // A section the edits replaced: restore shows in editing mode only.
            page.model.removeSummaryRow("actions", 1)
            tryVerify(() => Archive.readFile(path + "/summary.edits.json").indexOf("Send the revised plan") >= 0)
            tryVerify(() => page.model.summarySections.find(s => s.section === "actions").isOverridden)
            verify(!drawnChild(page, "meeting.summary.actions.restore").visible, "no restore outside editing")
            page.model.beginEditing()
            tryCompare(page.model, "isEditing", true)
            waitForRendering(page)
            scrollSummaryTo(page, drawnChild(page, "meeting.summary.actions"))
            mouseMove(drawnChild(page, "meeting.summary.row.actions.0"), 40, 6)
            tryCompare(drawnChild(page, "meeting.summary.actions.controls"), "isRevealed", true)
            const restore = drawnChild(page, "meeting.summary.actions.restore")
            const checklist = drawnChild(page, "meeting.summary.actions.checklist")
            const copy = drawnChild(page, "meeting.summary.actions.copy")
            tryCompare(restore, "visible", true)
            compare(restore.text, page.model.labels.lineRestore, "restore is a labelled button")
            compare(restore.variant, "ghost")
            compare(checklist.face, "text")
            compare(findChild(checklist, "face").text, page.model.labels.sectionCopyChecklist)
            compare(copy.face, "icon")
            const x = item => item.mapToItem(page, 0, 0).x
            verify(x(restore) < x(checklist) && x(checklist) < x(copy), "restore, checklist, copy")
            const count = drawnChild(page, "meeting.summary.actions.count")
            verify(x(copy) + copy.width <= x(count), "the count stands after the controls")
            mouseClick(restore)
            tryVerify(() => !page.model.summarySections.find(s => s.section === "actions").isOverridden)
            compare(page.model.summarySections.find(s => s.section === "actions").rows.length, 2)
        }

        function test_searchLetsThroughMatchingLinesAndSaysWhenNothingMatches() {
            const page = openPage(Archive.meeting("search"))
            tryVerify(() => lineIndices(page).length === 3)
            mouseClick(child(page, "meeting.search"))
            const field = child(page, "meeting.searchField")
            verify(field.visible)
            page.model.setQuery("HIRING")
            tryVerify(() => lineIndices(page).length === 1)
            compare(lineIndices(page), [1])
            page.model.setQuery("zebra")
            tryVerify(() => lineIndices(page).length === 0)
            verify(child(page, "meeting.noMatch").visible)
            mouseClick(child(page, "meeting.clearSearch"))
            tryVerify(() => lineIndices(page).length === 3)
            compare(page.model.query, "")
        }

        function test_aSpeakerIsReassignedFromTheLinesMenuAndRestored() {
            const path = Archive.meeting("speaker")
            const page = openPage(path)
            tryVerify(() => lineIndices(page).length === 3)
            mouseClick(child(page, "meeting.edit"))
            tryCompare(page.model, "isEditing", true)
            chooseFromMenu(page, "meeting.line.0.speaker", "meeting.line.0.speakerMenu", "them")
            tryVerify(() => Archive.readFile(path + "/transcript.edits.json").indexOf("them") >= 0)
            compare(Archive.readFile(path + "/transcript.json").indexOf("edits"), -1)
            tryCompare(child(page, "meeting.line.0.speaker"), "label", "them")
            // Every line of a machine label: the scope row first, then the speaker.
            chooseFromMenu(page, "meeting.line.1.speaker", "meeting.line.1.speakerMenu", "scope.all")
            const menu = child(child(page, "meeting.line.1.speaker"), "meeting.line.1.speakerMenu")
            verify(menu.opened, "a scope row leaves the menu open")
            tryVerify(() => menu.rows.find(r => r.id === "scope.all").isTicked)
            mouseClick(child(menu.contentItem, "meeting.line.1.speakerMenu.me"))
            tryCompare(menu, "opened", false)
            tryCompare(child(page, "meeting.line.1.speaker"), "label", "me")
            mouseClick(child(page, "meeting.line.0.restore"))
            tryCompare(child(page, "meeting.line.0.speaker"), "label", "me")
            // The whole transcript back from the more menu.
            chooseFromMenu(page, "meeting.more", "meeting.moreMenu", page.model.moreMenu(false).find(r => r.command === "restoreTranscript").id)
            tryVerify(() => !Archive.exists(path + "/transcript.edits.json"))
            mouseClick(child(page, "meeting.edit.done"))
            tryCompare(page.model, "isEditing", false)
        }

        // A line's bar shows while the pointer is over the line, one line at a time: the next
        // line takes it at once, and it stays a moment after the pointer leaves. Its copy button
        // copies the shown text alone, the reader's edit included; the restore button and the
        // changed mark are there only in editing mode, on a line the reader changed.
        function test_aLinesBarShowsOneAtATimeAndCopiesTheTextAlone() {
            const page = openPage(Archive.meeting("line-bar"))
            tryVerify(() => lineIndices(page).length === 3)
            const list = child(page, "meeting.lines")
            const line = index => shownChild(list, "meeting.line." + index)
            const bar = index => shownChild(list, "meeting.line." + index + ".controls")
            const away = child(page, "meeting.header")
            const over = index => mouseMove(line(index), line(index).width / 2, 12)
            checkTheBarFollowsThePointer(over, bar, () => mouseMove(away, 5, 5))

            mouseClick(shownChild(list, "meeting.line.1.copy"))
            tryVerify(() => Archive.clipboardText() === "Yes. The third quarter came in under plan, mostly because hiring slipped.",
                      2000, Archive.clipboardText())
            page.model.editLine(1, "Yes. The third quarter came in over plan.")
            tryVerify(() => line(1).text === "Yes. The third quarter came in over plan.")
            mouseClick(shownChild(list, "meeting.line.1.copy"))
            tryVerify(() => Archive.clipboardText() === "Yes. The third quarter came in over plan.", 2000, Archive.clipboardText())

            const shows = (index, name) => { const found = findChild(line(index), name); return found !== null && found.visible }
            verify(line(1).isEdited)
            verify(!shows(1, "editedMark") && !shows(1, "meeting.line.1.restore"), "outside editing an edited line shows neither")
            mouseClick(child(page, "meeting.edit"))
            tryCompare(page.model, "isEditing", true)
            tryVerify(() => shows(1, "editedMark") && shows(1, "meeting.line.1.restore"))
            compare(findChild(line(1), "editedMark").Accessible.name, page.model.labels.lineChanged)
            verify(!shows(0, "editedMark") && !shows(0, "meeting.line.0.restore"), "an untouched line shows neither")
            over(1)
            mouseClick(shownChild(list, "meeting.line.1.restore"))
            tryVerify(() => line(1).text === "Yes. The third quarter came in under plan, mostly because hiring slipped.")
            tryVerify(() => !shows(1, "editedMark") && !shows(1, "meeting.line.1.restore"), 2000, "restored, the line is untouched")
            mouseClick(child(page, "meeting.edit.done"))
            tryCompare(page.model, "isEditing", false)
        }

        // In editing mode a click on a line's text opens that line alone in place, the caret
        // where the click was; a click on another line's text moves the editor there. Return
        // saves a changed text; an emptied line saves nothing; the end of editing closes it.
        function test_aLineIsEditedInPlace() {
            const path = Archive.meeting("line-edit")
            const page = openPage(path)
            tryVerify(() => lineIndices(page).length === 3)
            const opened = name => { const found = findChild(page, name); return found !== null && found.visible }
            const clickText = (index, atEnd) => {
                const target = findChild(child(page, "meeting.line." + index), "clickableText")
                tryVerify(() => target.visible && target.width > 0)
                mouseClick(target, atEnd ? target.width - 2 : 2, 4)
            }
            page.model.beginEditing()
            tryCompare(page.model, "isEditing", true)
            verify(!opened("meeting.line.1.text"), "no line is open before a click")
            const before = page.model.lineText(1)
            clickText(1, true)
            const editor = child(page, "meeting.line.1.text")
            tryCompare(editor, "isEditing", true)
            keyClick("!")
            compare(findChild(editor, "editor").text, before + "!", "the caret stands where the click was")
            keyClick(Qt.Key_Return)
            tryVerify(() => Archive.readFile(path + "/transcript.edits.json").indexOf(before + "!") >= 0)
            compare(page.model.lineText(1), before + "!")

            clickText(1, false)
            tryCompare(child(page, "meeting.line.1.text"), "isEditing", true)
            clickText(2, false)
            tryCompare(child(page, "meeting.line.2.text"), "isEditing", true)
            tryVerify(() => !opened("meeting.line.1.text"), 2000, "one line open at a time")
            const untouched = page.model.lineText(2)
            keyClick(Qt.Key_A, Qt.ControlModifier)
            keyClick(Qt.Key_Delete)
            keyClick(Qt.Key_Return)
            wait(50)
            compare(page.model.lineText(2), untouched, "an emptied line keeps its text")
            verify(Archive.readFile(path + "/transcript.edits.json").indexOf("\"2\"") < 0, "and nothing is written for it")

            // From the keyboard: the line is a Tab stop in editing mode; Return opens its text
            // with the caret at the end, and Return after the edit gives the keyboard back to it.
            const second = child(page, "meeting.line.1")
            verify(second.activeFocusOnTab)
            second.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            tryCompare(child(page, "meeting.line.1.text"), "isEditing", true)
            keyClick("?")
            keyClick(Qt.Key_Return)
            tryVerify(() => Archive.readFile(path + "/transcript.edits.json").indexOf(before + "!?") >= 0)
            tryVerify(() => second.activeFocus, 2000, "the keyboard is back on the line")
            verify(!opened("meeting.line.1.text"))

            clickText(0, false)
            tryCompare(child(page, "meeting.line.0.text"), "isEditing", true)
            keyClick(Qt.Key_Escape)
            tryCompare(page.model, "isEditing", true, 2000, "Escape leaves the line, not editing")
            keyClick(Qt.Key_Escape)
            tryCompare(page.model, "isEditing", false)
            verify(!opened("meeting.line.0.text"))
        }

        // The spine under the playhead's line: lines passed are full, lines ahead empty; the
        // current line starts at the part played and, while playing, grows on its own towards
        // the next line's start (the test's player holds its place); under reduced motion it goes
        // to full at once. The line reads as playing while the playhead is on it, and a time
        // marker lights once the playhead's line starts at or after it.
        function test_theSpineFillsAsPlaybackPassesTheLine() {
            const page = openPage(Archive.meeting("spine"))
            tryCompare(page.model, "canPlay", true)
            tryVerify(() => lineIndices(page).length === 3)
            const list = child(page, "meeting.lines")
            const line = index => shownChild(list, "meeting.line." + index)
            page.model.seekTo(6 / page.model.duration) // line 1, 4–9 s
            tryCompare(page.model, "activeLine", 1)
            tryCompare(line(0), "fill", 1)
            compare(line(2).fill, 0)
            tryVerify(() => Math.abs(line(1).fill - 0.4) < 0.01, 2000, "the part played: " + line(1).fill)
            compare(line(1).Accessible.description, "playing")
            compare(line(0).Accessible.description, "")
            // The current line's ring lies over its play button, centre on centre; the others
            // have none.
            const ring = child(line(1), "ring")
            const play = child(line(1), "meeting.line.1.play")
            tryCompare(ring, "opacity", 1)
            const ringCentre = ring.mapToItem(null, ring.width / 2, ring.height / 2)
            const playCentre = play.mapToItem(null, play.width / 2, play.height / 2)
            compare([ring.width, ring.height], [26, 26])
            compare([ringCentre.x, ringCentre.y], [playCentre.x, playCentre.y])
            verify(!child(line(0), "ring").visible, "a line that is not current shows the ring")
            wait(300)
            verify(Math.abs(line(1).fill - 0.4) < 0.01, "paused, the spine stays: " + line(1).fill)

            page.model.togglePlay()
            tryCompare(page.model, "isPlaying", true)
            tryVerify(() => line(1).fill > 0.42, 2000, "playing, the spine grows: " + line(1).fill)
            verify(line(1).fill < 0.9, "at the speed of playback: " + line(1).fill)
            page.model.togglePlay()

            Theme.setInputs(false, false, false, true)
            page.model.seekTo(8 / page.model.duration) // two seconds on, within the line
            tryCompare(line(1), "fill", 1, 1000)

            // The start marker is reached as soon as there is a line under the playhead.
            const marker = list.itemAtIndex(0).item
            verify(list.itemAtIndex(0).model.isMarker)
            verify(marker.reached)
        }

        // The tape is a card 24 in from the page's sides: the large round accent play control
        // with its middle on the middle of the bars, 16 before the waveform, and under the
        // waveform the position in the accent and the length at the trailing end.
        function test_theTapeIsACardWithTheRoundPlayControlBesideTheBars() {
            const page = openPage(Archive.meeting("tape-card"))
            tryCompare(page.model, "canPlay", true)
            const card = child(page, "meeting.tape")
            compare(card.tone, "surface")
            compare(card.shadow, "none")
            compare(card.radius, 6)
            compare(card.padding, 14)
            compare(card.x, 24)
            compare(card.parent.width - card.width, 48)
            compare(card.parent.height - card.height, 16)
            const play = child(page, "meeting.play")
            compare(play.variant, "filled")
            compare(play.tone, "accent")
            compare(play.shape, "circle")
            compare(play.width, 42, "the large size")
            compare(play.height, 42)
            compare(play.cornerRadius, 21)
            verify(Qt.colorEqual(findChild(play, "fill").color, Theme.colors.accent))
            verify(play.enabled)
            const waveform = child(page, "meeting.waveform")
            compare(waveform.height, 54)
            compare(findChild(waveform, "meeting.waveform.bars").tone, "counter")
            const middle = item => item.mapToItem(card, 0, item.height / 2).y
            compare(middle(play), middle(waveform), "the control's middle is the bars' middle")
            compare(play.mapToItem(card, 0, 0).x, 14)
            compare(waveform.mapToItem(card, 0, 0).x - play.mapToItem(card, play.width, 0).x, 16)
            compare(waveform.mapToItem(card, waveform.width, 0).x, card.width - 14)

            const position = child(page, "meeting.position")
            const duration = child(page, "meeting.duration")
            verify(position.mapToItem(waveform, 0, 0).y >= waveform.height + 6 - 0.5, "the times are under the waveform")
            compare(position.mapToItem(waveform, 0, 0).x, 0)
            compare(duration.mapToItem(waveform, duration.width, 0).x, waveform.width)
            verify(Qt.colorEqual(position.color, Theme.colors.accentHover))
            verify(Qt.colorEqual(duration.color, Theme.colors.textTertiary))
            compare(position.font.family, Theme.font("mono").family)
            compare(duration.font.family, Theme.font("mono").family)
            verify(!findChild(page, "meeting.audio.message").visible)

            // A click at a quarter of the waveform plays on from a quarter of the meeting.
            const bars = findChild(waveform, "meeting.waveform.bars")
            mouseClick(child(page, "meeting.scrubber"), waveform.width * 0.25, waveform.height / 2)
            verify(Math.abs(page.model.position - page.model.duration / 4) < 0.01, page.model.position)
            verify(Math.abs(bars.progress - 0.25) < 0.001, bars.progress)
        }

        // One track missing: the tape plays what is left and says which is missing inside its
        // card. None left: the card says only that (no control, waveform or times), also while a
        // recording holds the device.
        function test_aMissingTrackIsToldInsideTheTapesCard_data() {
            return [
                { tag: "system", removed: ["system.opus"], text: "The system audio track is missing; only the microphone can be played." },
                { tag: "microphone", removed: ["mic.opus"], text: "The microphone track is missing; only the system audio can be played." },
                { tag: "both", removed: ["mic.opus", "system.opus"], text: "Audio unavailable", unavailable: true },
                { tag: "both-blocked", removed: ["mic.opus", "system.opus"], text: "Audio unavailable", unavailable: true, recording: true },
            ]
        }
        function test_aMissingTrackIsToldInsideTheTapesCard(data) {
            const path = Archive.meeting("tape-missing-" + data.tag)
            for (const file of data.removed) Archive.removeFile(path + "/" + file)
            Archive.setRecording(!!data.recording)
            const page = openPage(path)
            const card = child(page, "meeting.tape")
            tryVerify(() => visibleChild(card, "meeting.audio.message") !== null
                            && visibleChild(card, "meeting.audio.message").text === data.text, 3000, "the notice shows")
            waitForRendering(card)
            const notice = visibleChild(card, "meeting.audio.message")
            verify(isInside(notice, card), "the notice is inside the tape's card")
            verify(Qt.colorEqual(notice.color, Theme.colors.textSecondary))
            compare(notice.font.pixelSize, Theme.font("caption").pixelSize)
            compare(visibleChild(card, "meeting.play") === null, !!data.unavailable)
            compare(visibleChild(card, "meeting.waveform") === null, !!data.unavailable)
            compare(visibleChild(card, "meeting.position") === null, !!data.unavailable)
            if (data.unavailable) {
                compare(card.height, notice.height + 28, "the card holds the one line")
            } else {
                verify(child(page, "meeting.play").enabled)
                verify(notice.mapToItem(card, 0, 0).y > child(page, "meeting.position").mapToItem(card, 0, 0).y,
                       "under the times")
            }
            if (data.tag === "system") {
                shoot(page, "meeting-tapeTrackMissing-light")
                Theme.setInputs(true, false, false, false)
                shoot(page, "meeting-tapeTrackMissing-dark")
            } else if (data.tag === "both") {
                shoot(page, "meeting-tapeUnavailable-light")
                Theme.setInputs(true, false, false, false)
                shoot(page, "meeting-tapeUnavailable-dark")
            }
        }

        // The scrubber is one slider for the keyboard and for a screen reader, read as the
        // position: the arrows step five seconds, pinned at the ends, and its adjustments step
        // five seconds at once; each brings the playhead back into view.
        function test_theScrubberStepsFiveSecondsByKeyAndByAdjustment() {
            const page = openPage(Archive.longMeeting("tape-keys", 10))
            tryCompare(page.model, "canPlay", true)
            tryVerify(() => page.model.duration > 30)
            const scrubber = child(page, "meeting.scrubber")
            compare(scrubber.Accessible.role, Accessible.Slider)
            compare(scrubber.Accessible.name, "Playback position")
            page.model.seekTo(3 / page.model.duration)
            page.model.setFollowing(false)
            scrubber.forceActiveFocus()
            keyClick(Qt.Key_Left)
            tryCompare(page.model, "position", 0)
            verify(page.model.isFollowing)

            page.model.setFollowing(false)
            scrubber.accessibleIncreaseAction()
            compare(page.model.position, 5)
            verify(page.model.isFollowing)
            compare(scrubber.value, page.model.positionText)
            scrubber.accessibleIncreaseAction()
            compare(page.model.position, 10)
            scrubber.accessibleDecreaseAction()
            scrubber.accessibleDecreaseAction()
            scrubber.accessibleDecreaseAction()
            compare(page.model.position, 0)

            page.model.seekTo(1 - 2 / page.model.duration)
            keyClick(Qt.Key_Right)
            tryCompare(page.model, "position", page.model.duration)
        }

        // The transcript is written off the window's thread: the page says an export runs, and
        // no other starts, until the write ends. A FIFO chosen as the file is refused with an
        // alert and stays a FIFO; nothing waits on it.
        function test_theTranscriptExportShowsItRunsAndTellsAFailedDestination() {
            const path = Archive.meeting("export-running")
            const page = openPage(path)
            const row = findChild(page, "meeting.exportProgress")
            verify(!row.visible)
            const target = Archive.scratch("running.md")
            Archive.saveExportsTo(target)
            Archive.holdLoads(true)
            page.model.runCommand("exportTranscript", "markdown")
            verify(row.visible)
            waitForRendering(row)
            verify(findChild(row, "line").text.indexOf("Exporting") === 0, findChild(row, "line").text)
            for (const entry of page.model.exportMenu().filter(r => r.command !== ""))
                verify(entry.isDisabled, entry.id)
            shoot(page, "meeting-exporting-light")
            Theme.setInputs(true, false, false, false)
            shoot(page, "meeting-exporting-dark")
            Theme.setInputs(false, false, false, false)
            wait(100)
            verify(!Archive.exists(target), "nothing is written on the window's thread")
            Archive.holdLoads(false)
            tryCompare(row, "visible", false)
            compare(Archive.readFile(target), Archive.exported(path, "markdown", "Budget review"))

            const pipe = Archive.scratch("pipe.md")
            verify(Archive.makeFifo(pipe))
            Archive.saveExportsTo(pipe)
            const alerts = Archive.alerts()
            page.model.runCommand("exportTranscript", "markdown")
            tryCompare(row, "visible", false)
            compare(Archive.alerts(), alerts + 1)
            verify(Archive.isFifo(pipe))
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
            mouseClick(child(page, "meeting.line.2.play"))
            tryCompare(page.model, "isPlaying", true)
            compare(page.model.position, 9)
            compare(page.model.activeLine, 2)
            verify(page.model.isFollowing)
        }

        // While following, a seek brings the playing line back into view even when it lands in
        // the line already playing; ticks of playback within a line leave the view alone.
        // A recording holds the audio device: what plays stops at once, the play control is off
        // and the notice says why; a line's play and the tape still move the position.
        function test_nothingPlaysWhileARecordingHoldsTheDevice() {
            const page = openPage(Archive.meeting("blocked"))
            tryCompare(page.model, "canPlay", true)
            const play = child(page, "meeting.play")
            mouseClick(play)
            tryCompare(page.model, "isPlaying", true)
            const notice = findChild(page, "meeting.audio.message")
            verify(!notice.visible)
            // The control says what it does under the pointer, in words of its own.
            mouseMove(play, play.width / 2, play.height / 2)
            tryCompare(play.Basic.ToolTip, "visible", true)
            compare(play.Basic.ToolTip.text, "Play the meeting")

            Archive.setRecording(true)
            compare(page.model.isPlaying, false, "playing stops when the recording starts")
            verify(!play.enabled)
            verify(notice.visible)
            compare(notice.text, "Playback is unavailable while a recording is using the audio device")
            verify(isInside(notice, child(page, "meeting.tape")), "the notice is told in the tape's card")
            compare(play.Basic.ToolTip.text, "Playback is unavailable while a recording is using the audio device",
                    "off, the control says why under the pointer")
            mouseMove(page, 1, page.height - 1)
            shoot(page, "meeting-playbackBlocked-light")
            Theme.setInputs(true, false, false, false)
            shoot(page, "meeting-playbackBlocked-dark")
            Theme.setInputs(false, false, false, false)
            const started = Archive.playbacksStarted()
            mouseClick(child(page, "meeting.line.2.play"))
            compare(page.model.position, 9)
            wait(200)
            compare(page.model.isPlaying, false)
            compare(Archive.playbacksStarted(), started)

            Archive.setRecording(false)
            verify(play.enabled)
            verify(!notice.visible)
            mouseClick(play)
            tryCompare(page.model, "isPlaying", true)
            mouseClick(play)
        }

        function test_aSeekWithinThePlayingLineBringsItBackIntoView() {
            const page = openPage(Archive.longMeeting("follow", 60))
            tryCompare(page.model, "canPlay", true)
            tryVerify(() => page.model.duration > 200)
            const list = child(page, "meeting.lines")
            const seek = seconds => page.model.seekTo(seconds / page.model.duration)
            // How far the line's middle stands from the middle of the list, in rows of the list.
            const offCentre = index => {
                const line = shownChild(list, "meeting.line." + index)
                const middle = line.mapToItem(list, 0, line.height / 2).y
                return Math.abs(middle - list.height / 2)
            }
            seek(120.5) // line 31, at 120–124 s
            tryCompare(page.model, "activeLine", 30)
            verify(page.model.isFollowing)
            tryVerify(() => offCentre(30) < 60, 2000, "the playing line is brought into view")
            const timeline = child(page, "meeting.timeline")
            tryCompare(timeline, "isGliding", false)

            // Scrolled away without the reader taking over (as a resize or a new search would).
            list.contentY = list.originY
            waitForRendering(list)
            verify(!findChild(list, "meeting.line.30") || !findChild(list, "meeting.line.30").visible
                   || offCentre(30) > 200)
            const generation = page.model.playheadGeneration
            seek(121.0) // a tick's worth: not a jump
            wait(100)
            compare(page.model.playheadGeneration, generation)
            compare(list.contentY, list.originY, "a small move within the line leaves the view alone")
            seek(123.0) // within the same line, but two seconds on
            compare(page.model.activeLine, 30)
            compare(page.model.playheadGeneration, generation + 1)
            tryVerify(() => offCentre(30) < 60, 2000, "the seek brings the same line back into view")
            tryCompare(timeline, "isGliding", false)

            // Dragged along the tape: the playhead follows the pointer (pinned at the ends),
            // following stops, the view stays put under the pointer, and the line where the
            // playhead is let go comes into view.
            list.contentY = list.originY
            waitForRendering(list)
            const scrubber = child(page, "meeting.scrubber")
            const y = scrubber.height / 2
            const before = page.model.playheadGeneration
            mousePress(scrubber, scrubber.width * 0.75, y)
            verify(!page.model.isFollowing)
            verify(Math.abs(page.model.position - page.model.duration * 0.75) < 0.5, page.model.position)
            mouseMove(scrubber, -20, y)
            compare(page.model.position, 0)
            mouseMove(scrubber, scrubber.width * 0.5, y)
            const held = page.model.playheadGeneration
            verify(held >= before + 3, "every move of the drag is a jump: " + held)
            wait(100)
            compare(list.contentY, list.originY, "the tape stays under the pointer while it is dragged")
            mouseRelease(scrubber, scrubber.width * 0.5, y)
            compare(page.model.playheadGeneration, held + 1, "letting go is one more")
            verify(!page.model.isFollowing)
            const landed = page.model.activeLine
            verify(landed > 20, landed)
            tryVerify(() => offCentre(landed) < 60, 2000, "the line let go at is brought into view")
        }

        // Dragging the lines stops following; the jump button rises into place, and pressing it
        // glides the playing line back to the middle (it does not jump there) and goes away.
        function test_theJumpButtonGlidesBackToThePlayingLine() {
            const page = openPage(Archive.longMeeting("jump-back", 60))
            tryCompare(page.model, "canPlay", true)
            tryVerify(() => page.model.duration > 200)
            const list = child(page, "meeting.lines")
            const jump = findChild(page, "meeting.jumpToPlayhead")
            const offCentre = index => {
                const line = shownChild(list, "meeting.line." + index)
                return Math.abs(line.mapToItem(list, 0, line.height / 2).y - list.height / 2)
            }
            page.model.seekTo(120.5 / page.model.duration) // line 31, at 120–124 s
            tryCompare(page.model, "activeLine", 30)
            tryVerify(() => offCentre(30) < 60, 2000, "the playing line is brought into view")
            tryCompare(child(page, "meeting.timeline"), "isGliding", false)
            wait(300)
            compare(jump.opacity, 0)
            verify(!jump.visible, "no jump button while following")

            // The reader drags the lines by hand, in the margin left of them.
            const x = 10
            mousePress(list, x, list.height / 2)
            for (let step = 1; step <= 10; ++step) {
                mouseMove(list, x, list.height / 2 - step * 20)
                wait(16)
            }
            mouseRelease(list, x, list.height / 2 - 200)
            verify(!page.model.isFollowing, "dragging the lines stops following")
            tryCompare(jump, "opacity", 1)
            compare(jump.anchors.bottomMargin, 16)

            mouseClick(jump)
            const justAfter = list.contentY
            verify(page.model.isFollowing)
            tryVerify(() => offCentre(30) < 60, 2000, "the playing line is back in the middle")
            tryCompare(jump, "visible", false)
            verify(Math.abs(list.contentY - justAfter) > 20,
                   "the view glided after the press, from " + justAfter + " to " + list.contentY)

            // The wheel moves the lines by hand as well: following stops there too.
            tryCompare(child(page, "meeting.timeline"), "isGliding", false)
            mouseWheel(list, list.width / 2, list.height / 2, 0, -240)
            tryVerify(() => !page.model.isFollowing, 2000, "scrolling with the wheel stops following")
            tryCompare(jump, "opacity", 1)
        }

        function test_aCitationIsCentredHighlightedAndLetGo() {
            const path = Archive.meeting("cite")
            const page = openPage(path, "cite")
            tryVerify(() => lineIndices(page).length === 3)
            page.model.setQuery("budget")
            const applied = signalSpy.createObject(root, { target: page, signalName: "focusApplied" })
            // Another meeting's focus is not applied.
            page.transcriptFocus = { session: "other", startMs: 4000, placement: "citation", request: "a" }
            compare(applied.count, 0)
            // A time between two lines' starts falls on the earlier line.
            page.transcriptFocus = { session: "cite", startMs: 5000, placement: "citation", request: "b" }
            compare(applied.count, 1)
            compare(page.model.highlightedLine, 1)
            compare(page.model.query, "")
            verify(!page.model.isFollowing)
            verify(shownChild(page, "meeting.line.1.highlighted").visible)
            // The line's value: highlighted, then playing once the playhead is on it too.
            compare(shownChild(page, "meeting.line.1").Accessible.description, "highlighted")
            tryCompare(page.model, "canPlay", true)
            page.model.seekTo(6 / page.model.duration)
            tryCompare(page.model, "activeLine", 1)
            compare(shownChild(page, "meeting.line.1").Accessible.description, "highlighted, playing")
            tryCompare(page.model, "highlightedLine", -1, 3000)
            // The highlight is gone; the line keeps the focus and shows it.
            tryVerify(() => shownChild(page, "meeting.line.1").activeFocus, 2000)
            verify(shownChild(page, "meeting.line.1.focusRing").visible, "the cited line shows no focus mark")
        }

        // A meeting with a summary opens on it; a citation opens its transcript instead, at the
        // cited line, whatever view the page had (it used to stay on the summary, the line unseen).
        function test_aCitationOfASummarisedMeetingShowsTheTranscriptAtTheLine_data() {
            return [{ tag: "onItsSummary", mode: "" }, { tag: "onTheEmail", mode: "email" }]
        }
        function test_aCitationOfASummarisedMeetingShowsTheTranscriptAtTheLine(data) {
            // The transcript comes in place while the citation is applied, without the page's
            // bindings feeding on themselves.
            failOnWarning(/Binding loop/)
            const name = "cite-summary-" + data.tag
            const page = openPage(Archive.summarisedMeeting(name), name)
            tryCompare(page.model, "mode", "summary")
            if (data.mode !== "") {
                page.model.setMode(data.mode)
                compare(page.model.mode, data.mode)
            }
            const applied = signalSpy.createObject(root, { target: page, signalName: "focusApplied" })
            page.transcriptFocus = { session: name, startMs: 5000, placement: "citation", request: "c" }
            tryCompare(page.model, "mode", "timeline")
            tryCompare(applied, "count", 1)
            compare(page.model.highlightedLine, 1)
            verify(shownChild(page, "meeting.line.1.highlighted").visible)
            tryVerify(() => findChild(page, "meeting.summary.prose") === null || !findChild(page, "meeting.summary.prose").visible)
        }

        // After Stop the page kept only its waiting box: the lines heard live show, marked
        // provisional, until the transcript replaces them.
        function test_theLinesHeardLiveShowUntilTheTranscriptIsThere() {
            const page = openPage(Archive.heardLiveMeeting("heard-live"))
            const provisional = child(page, "meeting.transcript.provisional")
            tryCompare(provisional, "visible", true)
            compare(page.model.provisionalLines.length, 3)
            compare(page.model.provisionalLines[1].text, "Morning, all.")
            verify(page.model.provisionalLines[0].label.indexOf("Good morning.") >= 0)
            verify(page.model.provisionalTitle.length > 0)
            // The transcript replaces them.
            Archive.writeFile(page.meetingPath + "/transcript.json",
                              '{"engine":"whisper","model":"m","created_at":"2026-03-01T10:00:00Z","segments":[' +
                              '{"speaker":"me","start_ms":0,"end_ms":1000,"text":"Good morning, everyone."}]}')
            page.model.reload()
            tryCompare(page.model, "transcriptReady", true)
            compare(page.model.provisionalLines.length, 0)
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

        // The title's editing menu, found as a user finds it: its items by role and words.
        function editMenuItems() {
            const found = []
            const look = item => {
                for (let i = 0; i < item.children.length; ++i) {
                    const next = item.children[i]
                    if (!next.visible) continue
                    if (next.Accessible.role === Accessible.MenuItem && next.objectName !== "" && next.text !== undefined
                        && ["undo", "redo", "cut", "copy", "paste", "selectAll"].indexOf(next.objectName) >= 0) found.push(next)
                    look(next)
                }
            }
            look(root.Window.contentItem)
            return found
        }
        function chooseEditItem(name) {
            let item
            tryVerify(() => (item = editMenuItems().find(i => i.objectName === name)) !== undefined, 2000, "no " + name)
            verify(item.enabled, name + " is not available")
            mouseClick(item)
            tryVerify(() => editMenuItems().length === 0, 2000, "the menu stays open after " + name)
        }

        // The title's editing menu renames as typing does: opened with a right click it starts
        // the rename and keeps it going, and what it cuts and pastes is the title that is saved.
        function test_theTitlesEditingMenuRenamesTheMeeting() {
            const path = Archive.meeting("title-menu")
            const page = openPage(path)
            const before = page.model.title
            const input = findChild(child(page, "meeting.title"), "input")
            mouseClick(input, 10, input.height / 2, Qt.RightButton)
            tryVerify(() => editMenuItems().length === 6, 2000, "a right click on the title shows its editing menu")
            tryCompare(page.model, "isRenaming", true)
            chooseEditItem("selectAll")
            verify(page.model.isRenaming, "the menu keeps the rename going")
            mouseClick(input, 10, input.height / 2, Qt.RightButton)
            chooseEditItem("cut")
            compare(page.model.renameDraft, "")
            for (const key of "Q3 ")
                keyClick(key)
            keyClick(Qt.Key_F10, Qt.ShiftModifier)
            chooseEditItem("paste")
            compare(page.model.renameDraft, "Q3 " + before)
            keyClick(Qt.Key_Return)
            tryCompare(page.model, "isRenaming", false)
            compare(page.model.title, "Q3 " + before)
            verify(Archive.readFile(path + "/meeting.json").indexOf("Q3 " + before) >= 0)
        }

        // A damaged file is asked about in a panel, and written over only on Recover; a write
        // that failed for another reason is told in the page's column under its own title.
        function test_aDamagedMeetingFileIsRepairedOnRequest() {
            const path = Archive.meeting("damaged", "{\"title\": ")
            const page = openPage(path)
            page.model.beginRename()
            page.model.editTitle("Planning")
            page.model.finishRename()
            let panel = null
            tryVerify(() => (panel = findChild(page, "meeting.metadata.recover")) !== null)
            compare(panel.title, page.model.recoveryPanel.title)
            verify(findChild(page, "meeting.group.error") === null, "no notice beside the panel")
            compare(Archive.readFile(path + "/meeting.json"), "{\"title\": ")
            mouseClick(findChild(panel, "confirm"))
            tryVerify(() => findChild(page, "meeting.metadata.recover") === null)
            verify(Archive.readFile(path + "/meeting.json").indexOf("Planning") >= 0)
            compare(page.model.title, "Planning")
            verify(findChild(page, "meeting.group.error") === null)
        }

        function test_aDamagedEditsFileLeftAloneStaysAndNoNoticeFollows() {
            const path = Archive.meeting("damaged-edits")
            Archive.writeFile(path + "/transcript.edits.json", "{ damaged")
            const page = openPage(path)
            tryVerify(() => lineIndices(page).length === 3)
            page.model.editLine(0, "Hello.")
            let panel = null
            tryVerify(() => (panel = findChild(page, "meeting.transcript.edits.recover")) !== null)
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(page, "meeting.transcript.edits.recover") === null)
            compare(page.model.notices.length, 0)
            compare(Archive.readFile(path + "/transcript.edits.json"), "{ damaged")
        }

        function test_aRefusedDeletionIsToldUntilTheDialogIsCancelled() {
            const path = Archive.meeting("delete-busy")
            const page = openPage(path)
            Archive.runJob(page.model, "transcription", 0.3)
            page.model.requestDelete()
            let dialog = null
            tryVerify(() => (dialog = findChild(page, "meeting.delete.dialog")) !== null)
            mouseClick(findChild(dialog, "confirm"))
            const notice = child(page, "meeting.delete.error")
            verify(notice.visible)
            compare(notice.tone, "error")
            compare(notice.message, page.model.deletionFailure)
            verify(notice.title !== notice.message)
            verify(Archive.exists(path))
            page.model.requestDelete()
            tryVerify(() => (dialog = findChild(page, "meeting.delete.dialog")) !== null)
            verify(findChild(page, "meeting.delete.error") !== null, "told while the dialog is open again")
            keyClick(Qt.Key_Escape)
            tryVerify(() => findChild(page, "meeting.delete.error") === null)
            Archive.endJob(page.model)
        }

        function test_deletionAsksNamingTheMeetingAndCancelKeepsIt() {
            const path = Archive.meeting("delete")
            const page = openPage(path)
            const rowsBefore = Archive.removedRows()
            chooseFromMenu(page, "meeting.more", "meeting.moreMenu", "delete")
            let dialog = null
            tryVerify(() => (dialog = findChild(page, "meeting.delete.dialog")) !== null)
            verify(dialog.title.indexOf("Budget review") >= 0, dialog.title)
            keyClick(Qt.Key_Escape)
            tryCompare(page.model, "isConfirmingDelete", false)
            verify(Archive.exists(path))

            chooseFromMenu(page, "meeting.more", "meeting.moreMenu", "delete")
            tryVerify(() => (dialog = findChild(page, "meeting.delete.dialog")) !== null)
            const deleted = signalSpy.createObject(root, { target: page, signalName: "meetingDeleted" })
            mouseClick(findChild(dialog, "confirm"))
            tryCompare(deleted, "count", 1)
            verify(!Archive.exists(path))
            compare(Archive.removedRows(), rowsBefore + 1)
        }

        // Each format saves exactly what the core's exporter writes; a cancelled panel writes nothing.
        function test_exportWritesTheCoresTextForEachFormat_data() {
            return [{ tag: "markdown", ext: "md" }, { tag: "text", ext: "txt" }, { tag: "srt", ext: "srt" }, { tag: "vtt", ext: "vtt" }]
        }
        function test_exportWritesTheCoresTextForEachFormat(data) {
            const path = Archive.meeting("export-" + data.tag)
            const page = openPage(path)
            const target = Archive.scratch("out-" + data.tag + "." + data.ext)
            Archive.cancelExports()
            page.model.runCommand("exportTranscript", data.tag)
            verify(!Archive.exists(target))
            Archive.saveExportsTo(target)
            const before = Archive.valuableOutputs()
            chooseFromMenu(page, "meeting.export", "meeting.exportMenu", page.model.exportMenu().find(r => r.argument === data.tag).id)
            tryVerify(() => Archive.exists(target))
            tryCompare(page.model, "exporting", false)
            compare(Archive.readFile(target), Archive.exported(path, data.tag, "Budget review"))
            compare(Archive.valuableOutputs(), before + 1)
        }

        // The summary's parts keep the room the design gives them, and the band kept for the
        // folded header grows and shrinks with the header's motion, or at once in reduced motion
        // only by its shorter linear curve.
        function test_theSummaryKeepsItsSpacingAndItsBandMoves() {
            const page = openPage(Archive.summarisedMeeting("summary-spacing"))
            compare(page.model.summary.kind, "present")
            const body = child(page, "meeting.summary.body")
            const prose = child(page, "meeting.summary.prose")
            const decisions = child(page, "meeting.summary.decisions")
            const topics = child(page, "meeting.summary.topics")
            const top = (item) => item.mapToItem(body, 0, 0).y
            compare(top(prose), 20, "the overview starts 20 below the band")
            compare(top(decisions) - (top(prose) + prose.height - prose.bottomPadding), 24, "24 below the overview")
            compare(top(topics) - (top(decisions) + decisions.height - decisions.bottomPadding), 24, "24 below a section")
            compare(prose.x, 24)

            const pane = child(page, "meeting.summary")
            const band = child(page, "meeting.summary.band")
            compare(band.height, 0)
            compare(band.motion.duration, 140)
            pane.topPadding = 60
            verify(band.height < 60, "the band moves to its new height")
            tryCompare(band, "height", 60)
            pane.topPadding = 0
            tryCompare(band, "height", 0)
        }

        // The summary tells how far it scrolled only when that changes, kept within its ends.
        function test_theSummaryTellsItsScrollOffsetOncePerChange() {
            const page = openPage(Archive.summarisedMeeting("summary-offset"))
            const pane = child(page, "meeting.summary")
            const flick = summaryFlick(page)
            const reach = flick.contentHeight - flick.height
            verify(reach > 40, "the summary scrolls: " + reach)
            flick.contentY = 20
            const told = []
            const listen = offset => told.push(offset)
            pane.scrollOffset.connect(listen)
            flick.contentY = -30
            flick.contentY = -10
            flick.contentY = 0
            compare(told, [0], "a bounce past the top tells 0, once")
            flick.contentY = reach + 40
            flick.contentY = reach + 10
            flick.contentY = reach
            compare(told, [0, reach], "a bounce past the end tells the end, once")
            pane.scrollOffset.disconnect(listen)
        }

        function test_audioTracksGoInUnderTheMeetingsNameAndReplaceAnEarlierCopy() {
            const path = Archive.meeting("tracks")
            const page = openPage(path)
            const folder = Archive.scratch("tracks")
            Archive.writeFile(folder + "/tracks-mic.opus", "an earlier copy")
            Archive.writeFile(folder + "/mic.opus", "the reader's own")
            Archive.copyTracksTo(folder)
            const revealedBefore = Archive.revealed()
            const before = Archive.valuableOutputs()
            page.model.runCommand("exportAudio", "")
            // The copies run off the window's thread.
            tryVerify(() => Archive.revealed() === revealedBefore + 1)
            verify(Archive.readFile(folder + "/tracks-mic.opus") !== "an earlier copy", "the earlier copy is replaced")
            verify(Archive.exists(folder + "/tracks-system.opus"))
            compare(Archive.readFile(folder + "/mic.opus"), "the reader's own")
            compare(Archive.valuableOutputs(), before + 1)
            verify(!page.model.exportingAudio)
        }
    }

    Component {
        id: signalSpy
        SignalSpy {}
    }

    // A menu opened from a button of its own, with the rows given.
    Component {
        id: menuHost
        Item {
            property alias menu: hostedMenu
            x: 40
            y: 40
            width: 30
            height: 30
            MeetingMenu {
                id: hostedMenu
                identifier: "hosted"
            }
        }
    }

    TestCase {
        name: "MeetingMenu"
        when: windowShown

        function row(id, title, ticked, disabled, dismisses) {
            return { id: id, kind: "action", title: title, isTicked: ticked, isDisabled: disabled, help: disabled ? "Busy" : "",
                     dismissesMenu: dismisses, command: id, argument: "" }
        }
        function entry(menu, id) {
            let found = null
            tryVerify(() => (found = findChild(menu.contentItem, "hosted." + id)) !== null, 2000, id)
            return found
        }

        function test_ticksInTheHighlightColourAndThePointerAloneHighlights() {
            const host = createTemporaryObject(menuHost, root)
            const menu = host.menu
            const chosen = signalSpy.createObject(root, { target: menu, signalName: "chosen" })
            menu.rows = [row("ticked", "Ticked", true, false, false), row("busy", "A disabled row", false, true, true),
                         { id: "rule", kind: "divider" }, { id: "caption", kind: "label", title: "Heading" },
                         row("plain", "Plain", false, false, true)]
            menu.isPresented = true
            tryCompare(menu, "opened", true)
            compare(menu.width, 238)
            const ticked = entry(menu, "ticked"), busy = entry(menu, "busy"), plain = entry(menu, "plain")
            waitForRendering(plain)
            for (const e of [ticked, busy, plain]) compare(e.width, 230)
            verify(ticked.height >= 26)
            compare(findChild(ticked, "tick").color, Theme.colors.highlight)
            compare(findChild(ticked, "tick").opacity, 1)
            compare(findChild(busy, "tick").opacity, 0)
            compare(findChild(busy, "title").mapToItem(menu.contentItem, 0, 0).x,
                    findChild(ticked, "title").mapToItem(menu.contentItem, 0, 0).x, "titles line up, ticked or not")
            compare(findChild(busy, "title").color, Theme.colors.textDisabled)

            // The highlight follows the pointer, onto a disabled row too, one row at a time.
            mouseMove(busy, busy.width / 2, busy.height / 2)
            tryCompare(menu, "hovered", "busy")
            compare(findChild(busy, "face").color, Theme.colors.bgSunken)
            mouseMove(ticked, ticked.width / 2, ticked.height / 2)
            tryCompare(menu, "hovered", "ticked")
            compare(findChild(busy, "face").color, Qt.rgba(0, 0, 0, 0))
            compare(findChild(ticked, "face").color, Theme.colors.bgSunken)

            // A disabled row takes no click; one that keeps the menu open leaves it open.
            mouseClick(busy)
            compare(chosen.count, 0)
            mouseClick(ticked)
            compare(chosen.count, 1)
            verify(menu.opened)
            mouseClick(plain)
            compare(chosen.count, 2)
            tryCompare(menu, "opened", false)
        }
    }
}
