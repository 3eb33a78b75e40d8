import QtQuick
import QtTest
import Vellumo.UI
import Vellumo.People
import VellumoTest

Item {
    id: stage
    width: 1100
    height: 780

    Component {
        id: paneComponent
        PeoplePane {
            width: stage.width
            height: stage.height
        }
    }

    // Test functions run in the order of their names; the ones that change the archive last.
    TestCase {
        id: testCase
        name: "PeoplePane"
        when: windowShown

        function makePane() {
            const pane = createTemporaryObject(paneComponent, stage)
            verify(pane)
            tryVerify(() => People.content !== "loading", 10000, "the people load")
            tryVerify(() => !People.working, 10000, "an earlier action ran to its end")
            return pane
        }
        function shoot(pane, name) {
            wait(400) // the category control's thumb comes to rest
            waitForRendering(pane)
            let saved = false
            verify(pane.grabToImage(result => { saved = result.saveToFile(Archive.screenshotPath(name)) }))
            tryVerify(() => saved, 10000)
        }
        function type(text) {
            for (let i = 0; i < text.length; ++i) keyClick(text[i])
        }
        // The first item under `item` whose objectName starts with `prefix`, depth first; a
        // modal sheet's content is searched under its panel, in the window's popup layer.
        function firstNamed(item, prefix) {
            if (!item || !item.children) return null
            for (let i = 0; i < item.children.length; ++i) {
                const child = item.children[i]
                if (child.objectName && child.objectName.indexOf(prefix) === 0) return child
                const found = firstNamed(child, prefix)
                if (found) return found
            }
            return item.panel && item.panel !== item ? firstNamed(item.panel, prefix) : null
        }
        function clickOn(pane, name) {
            const item = findChild(pane, name)
            verify(item, name)
            mouseClick(item)
        }

        function test_1_theNamingCardOffersTheBusiestUnnamedVoiceFirst() {
            const pane = makePane()
            compare(People.category, "unnamed", "unnamed voices open first")
            tryCompare(People, "content", "naming")
            compare(People.naming.name, "Voice 1", "heard in two meetings, ahead of Voice 2")
            verify(People.naming.detail.indexOf("Voice 1 of 2") === 0, People.naming.detail)
            // One bar per queued voice, the current one drawn last (on top).
            tryVerify(() => People.dots.length === 2)
            compare(People.dots[1].tone, "current")
            tryVerify(() => People.sample.state === "clip", 10000, "the voice's sample is read")
            verify(People.naming.canSkip)
            verify(!People.naming.canSave, "a blank name cannot be saved")
            shoot(pane, "naming")

            // Space on the card plays the sample, again stops it.
            findChild(pane, "people.triage.body").forceActiveFocus()
            keyClick(Qt.Key_Space)
            tryVerify(() => People.playing)
            keyClick(Qt.Key_Space)
            tryVerify(() => !People.playing)

            // Skip puts it at the back: the other voice is on offer.
            clickOn(pane, "people.triage.skip")
            tryCompare(People.naming, "name", "Voice 2")
            clickOn(pane, "people.triage.skip")
            tryCompare(People.naming, "name", "Voice 1")

            // Alt+Right skips from the keyboard; Right alone is left to the card.
            findChild(pane, "people.triage.body").forceActiveFocus()
            keyClick(Qt.Key_Right)
            wait(50)
            compare(People.naming.name, "Voice 1", "Right without Alt does not skip")
            keyClick(Qt.Key_Right, Qt.AltModifier)
            tryCompare(People.naming, "name", "Voice 2")
            keyClick(Qt.Key_Right, Qt.AltModifier)
            tryCompare(People.naming, "name", "Voice 1")
        }

        // A pane too short for the whole card: the card scrolls on its own, the header folds its
        // title away once the card has scrolled by the room that gives back, the card's band keeps
        // its content where it was, and scrolling back near the top opens the header again.
        function test_1b_scrollingTheNamingCardFoldsTheHeaderAndBackOpensIt() {
            const pane = makePane()
            pane.height = 460
            tryCompare(People, "content", "naming")
            tryVerify(() => People.sample.state === "clip", 10000, "the voice's sample is read")
            const identity = findChild(pane, "people.header.identity")
            const scroller = findChild(pane, "people.triage.scroll")
            const body = findChild(pane, "people.triage.body")
            verify(identity && scroller && body)
            tryVerify(() => identity.height > 0 && !People.isHeaderCollapsed)
            wait(50)
            const title = identity.height
            compare(title, identity.naturalHeight, "the open header shows all of its title and subtitle")
            const reach = title + 28
            verify(scroller.contentHeight > scroller.height + reach + 40, "the card is taller than its room: " + scroller.contentHeight)
            compare(People.namingTopPadding, 0)

            // Short of the reach nothing folds.
            scroller.contentY = reach - 10
            wait(50)
            verify(!People.isHeaderCollapsed)
            // Where the content will be once scrolled 15 points further, had nothing folded.
            const before = body.mapToItem(pane, 0, 0).y - 15

            scroller.contentY = reach + 5
            tryVerify(() => People.isHeaderCollapsed)
            compare(People.namingTopPadding, reach, "the band is the room the fold gives back")
            tryCompare(identity, "height", 0)
            tryVerify(() => Math.abs(body.mapToItem(pane, 0, 0).y - before) < 1,
                      3000, "the card's content stays in place: " + before + " then " + body.mapToItem(pane, 0, 0).y)
            verify(!identity.enabled, "the folded title block and its search take no clicks")
            // Folded, the title comes back in short beside the centred categories.
            const compact = findChild(pane, "people.compactTitle")
            const categories = findChild(pane, "people.category")
            verify(compact && categories)
            tryCompare(compact, "opacity", 1)
            verify(!compact.Accessible.ignored)
            compare(compact.text, People.texts.title)
            const controlsRow = findChild(pane, "people.controls")
            fuzzyCompare(categories.x + categories.width / 2, controlsRow.width / 2, 1, "the categories are centred")
            verify(compact.x + compact.width <= categories.x - 12,
                   "the short title keeps clear of the categories: " + (compact.x + compact.width) + " vs " + categories.x)
            verify(Math.abs((compact.y + compact.height / 2) - (categories.y + categories.height / 2)) < 1, "on one line")
            shoot(pane, "naming-folded")

            // Narrower, where the room beside the categories is under the shortest title: none.
            const wide = pane.width
            pane.width = categories.width + 48 + 2 * (12 + 90)
            tryCompare(compact, "opacity", 0)
            verify(compact.Accessible.ignored, "a hidden short title is not read out")
            verify(People.isHeaderCollapsed)
            pane.width = wide
            tryCompare(compact, "opacity", 1)

            // Back within the reach but not past the hysteresis: still folded; further: open.
            scroller.contentY = reach - 10
            wait(50)
            verify(People.isHeaderCollapsed, "it opens only 24 points short of the reach")
            scroller.contentY = 0
            tryVerify(() => !People.isHeaderCollapsed)
            tryCompare(compact, "opacity", 0)
            verify(compact.Accessible.ignored)
            tryCompare(identity, "height", title)
            compare(People.namingTopPadding, 0)

            // Leaving the naming card opens a folded header.
            scroller.contentY = scroller.contentHeight - scroller.height
            tryVerify(() => People.isHeaderCollapsed)
            People.setCategory("people")
            tryCompare(People, "content", "voiceSelected")
            verify(!People.isHeaderCollapsed)
            People.setCategory("unnamed")
            tryCompare(People, "content", "naming")
        }

        function test_2_theDirectoryShowsACategoryAndArrowsMoveTheSelection() {
            const pane = makePane()
            People.setCategory("people")
            tryCompare(People, "content", "voiceSelected")
            compare(findChild(pane, "people.directory").children[0].count, 2)
            const first = People.selected.personId
            verify(findChild(pane, "people.row." + first))
            tryVerify(() => People.meetingCount === 2, 10000)
            shoot(pane, "directory")

            findChild(pane, "people.directory").forceActiveFocus()
            keyClick(Qt.Key_Right)
            tryVerify(() => People.selected.personId !== first)
            keyClick(Qt.Key_Right) // the strip does not wrap
            verify(People.selected.personId !== first)
            keyClick(Qt.Key_Left)
            tryCompare(People.selected, "personId", first)

            // A search that matches nobody says so, and its button clears it.
            People.setQuery("zzz")
            tryCompare(People, "content", "noMatch")
            shoot(pane, "nomatch")
            People.setQuery("")
            tryCompare(People, "content", "voiceSelected")

            People.setCategory("ignored")
            tryCompare(People.selected, "name", "Hold music")
            verify(People.selected.noiseShown, "a voice marked as not a person can be taken back")
            shoot(pane, "detail-ignored")
        }

        function test_3_theMergeAndMovePanelsOpenOverThePaneAndEscapeClosesThem() {
            const pane = makePane()
            People.setCategory("people")
            tryCompare(People, "content", "voiceSelected")
            tryVerify(() => People.meetingCount > 0, 10000)

            clickOn(pane, "people.action.merge")
            tryCompare(People, "panel", "merge")
            compare(People.candidates.count, 4, "every other voice")
            verify(!People.panelTexts.canConfirm, "nobody picked yet")
            verify(!findChild(pane, "people.merge.search").visible, "four people need no search field")
            const row = firstNamed(pane, "people.merge.row.")
            verify(row, "a candidate row")
            mouseClick(row)
            tryVerify(() => People.panelTexts.canConfirm)
            mouseClick(row)
            wait(50)
            verify(People.panelTexts.canConfirm, "picking the picked row keeps it picked")
            shoot(pane, "merge")
            keyClick(Qt.Key_Escape)
            tryCompare(People, "panel", "")

            const meeting = findChild(pane, "people.meeting." + "2")
            verify(meeting)
            clickOn(pane, "people.move.2")
            tryCompare(People, "panel", "move")
            compare(People.candidates.count, 4, "every voice but the selected one")
            type("Linus")
            tryVerify(() => People.panelTexts.create.indexOf("Linus") >= 0)
            verify(!People.panelTexts.canConfirm, "typing offers a new person but picks nobody")
            keyClick(Qt.Key_Return)
            tryVerify(() => People.panelTexts.creating === true, 5000, "Return picks the new person")
            verify(People.panelTexts.canConfirm, "a picked new name can be confirmed")
            compare(People.panel, "move", "Return never confirms")
            shoot(pane, "move")
            clickOn(pane, "people.move.cancel")
            tryCompare(People, "panel", "")
        }

        function test_4_namingAVoiceSavesItTrimmedAndMovesToTheNextVoice() {
            const pane = makePane()
            People.setCategory("unnamed")
            tryCompare(People, "content", "naming")
            const named = People.naming.personId
            const field = findChild(findChild(pane, "people.triage.field"), "field")
            field.forceActiveFocus()
            type(" Linus ")
            verify(People.naming.canSave)
            keyClick(Qt.Key_Return)
            tryVerify(() => People.naming.personId !== undefined && People.naming.personId !== named, 10000)
            compare(Archive.personNamed("Linus"), named, "the voice itself was named, without the spaces")
            compare(Archive.boundOnDisk("3", "S1"), named)
            compare(Archive.boundInIndex("3", "S1"), named)
            compare(People.naming.draft, "", "the next voice starts with an empty draft")
            compare(field.text, "", "and an empty field")
        }

        function test_5_mergingTwoPeopleMovesEveryMeetingOnDiskAndInTheIndex() {
            const pane = makePane()
            People.setCategory("people")
            tryCompare(People, "content", "voiceSelected")
            const grace = Archive.personNamed("Grace Hopper")
            const ada = Archive.personNamed("Ada Lovelace")
            People.select(grace)
            tryCompare(People.selected, "personId", grace)
            clickOn(pane, "people.action.merge")
            tryCompare(People, "panel", "merge")
            clickOn(pane, "people.merge.row." + ada)
            tryVerify(() => People.panelTexts.canConfirm)
            clickOn(pane, "people.merge.confirm")
            tryCompare(People, "panel", "", 10000)
            tryCompare(People.selected, "personId", ada)
            tryVerify(() => !People.working, 10000, "the merge ends after the kept person's details are read again")
            compare(Archive.personNamed("Grace Hopper"), "")
            for (const [meeting, label] of [["2", "S3"], ["4", "S2"], ["2", "S1"]]) {
                compare(Archive.boundOnDisk(meeting, label), ada, meeting + " " + label)
                compare(Archive.boundInIndex(meeting, label), ada, meeting + " " + label)
            }
            verify(!People.failure.title)
        }

        function test_6_movingOneMeetingsVoiceToANewPersonClosesThePanelAndRebindsThatMeetingOnly() {
            const pane = makePane()
            People.setCategory("people")
            tryCompare(People, "content", "voiceSelected")
            const ada = Archive.personNamed("Ada Lovelace")
            People.select(ada)
            tryVerify(() => People.meetingCount === 3, 10000, "Ada now speaks in three meetings")
            clickOn(pane, "people.move.2")
            tryCompare(People, "panel", "move")
            type("Edsger")
            keyClick(Qt.Key_Return)
            tryVerify(() => People.panelTexts.canConfirm)
            clickOn(pane, "people.move.confirm")
            tryCompare(People, "panel", "", 10000)
            const edsger = Archive.personNamed("Edsger")
            verify(edsger !== "", "the new person was made")
            for (const label of ["S1", "S3"]) {
                compare(Archive.boundOnDisk("2", label), edsger, label)
                compare(Archive.boundInIndex("2", label), edsger, label)
            }
            compare(Archive.boundOnDisk("3", "S3"), ada, "other meetings keep the voice")
            tryVerify(() => People.meetingCount === 2)
            verify(!People.failure.title)
        }
    }
}
