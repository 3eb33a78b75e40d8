import QtQuick
import QtQuick.Window
import QtQuick.Controls.Basic
import QtTest
import Vellumo.UI

// A quoted line in a transcript's edit mode, driven by a caller that does what a transcript
// does: it opens the editor on the clicked line with the clicked point as the caret, and
// closes it when editing ends.
Item {
    id: root
    width: 1100
    height: 700

    Component {
        id: speakerMenu
        Rectangle {
            objectName: "speakerMenu"
            implicitWidth: menuText.implicitWidth + 16
            implicitHeight: menuText.implicitHeight + 6
            radius: 4
            color: Theme.colors.bgHover
            baselineOffset: menuText.y + menuText.baselineOffset
            Text { id: menuText; x: 8; y: 3; text: "Ana Lima"; font: Theme.font("caption"); color: Theme.colors.textSecondary }
        }
    }

    Component {
        id: editableLine
        QuotedLine {
            id: quoted
            x: 580
            y: 10
            width: 480
            time: "00:12"
            speaker: "Ana Lima"
            lineText: "We ship the beta on Friday."
            density: "full"
            property bool editMode: true
            property bool isOpen: false
            property bool isChanged: false
            property var caret: undefined
            property Component control: null
            property var events: []
            editing: QuotedLineEditing {
                isEditing: quoted.editMode
                isTextEditing: quoted.isOpen
                isEdited: quoted.isChanged
                identifier: "transcript.line.3.text"
                initialCaretLocation: quoted.caret
                speakerControl: quoted.control
                onBeginEditing: location => {
                    quoted.events.push("begin")
                    quoted.caret = location
                    quoted.isOpen = true
                }
                onCommit: text => quoted.events.push("commit:" + text)
                onEndEditing: {
                    quoted.events.push("end")
                    quoted.isOpen = false
                }
            }
        }
    }
    Rectangle { id: elsewhere; x: 900; y: 600; width: 40; height: 30; activeFocusOnTab: true }

    TestCase {
        name: "QuotedLineEditing"
        when: windowShown

        function init() { Theme.setInputs(false, false, false, false) }
        function make(properties) { return createTemporaryObject(editableLine, root, properties) }
        function editor(line) {
            const slot = findChild(line, "editorSlot")
            return slot.item ? findChild(slot.item, "editor") : null
        }
        function type(text) { for (let i = 0; i < text.length; ++i) keyClick(text[i]) }
        // Clicks the clickable text just after the character at `index` and waits for the
        // editor the caller opens in answer.
        function openAt(line, index) {
            const text = findChild(line, "text")
            const rect = text.positionToRectangle(index)
            mouseClick(findChild(line, "clickableText"), rect.x + 1, rect.y + rect.height / 2)
            tryVerify(() => editor(line) !== null && editor(line).activeFocus)
            return editor(line)
        }

        function test_aClickOpensTheEditorWithTheCaretWhereItWas() {
            const line = make({})
            const clickable = findChild(line, "clickableText")
            verify(clickable.visible)
            compare(clickable.cursorShape, Qt.IBeamCursor)
            verify(!findChild(line, "text").selectByMouse)
            const field = openAt(line, 8)
            compare(line.events, ["begin"])
            compare(field.cursorPosition, 8)
            // The editor stands in the text's place, in the density's style, named by the record.
            verify(!findChild(line, "text").visible)
            compare(field.font, Theme.font("bodyRelaxed"))
            verify(findChild(line, "transcript.line.3.text") !== null)
            compare(findChild(line, "transcript.line.3.text").Accessible.name, "Ana Lima")
        }

        function test_aClickBesideAShortLineStillOpensIt() {
            const line = make({})
            const clickable = findChild(line, "clickableText")
            verify(clickable.width > findChild(line, "text").contentWidth + 100)
            mouseClick(clickable, clickable.width - 4, 4)
            compare(line.events, ["begin"])
            compare(line.caret.x, clickable.width - 4)
            compare(line.caret.y, 4)
            // A point past the end of the text puts the caret at the end.
            tryVerify(() => editor(line) !== null && editor(line).activeFocus)
            compare(editor(line).cursorPosition, editor(line).length)
        }

        function test_editingEndsWithCommitThenEnd_data() {
            return [
                { tag: "Return", finish: () => keyClick(Qt.Key_Return), typed: "We ship the beta on Friday.!!" },
                { tag: "focus elsewhere", finish: () => elsewhere.forceActiveFocus(), typed: "We ship the beta on Friday.!!" },
                // Escape drops the typing; the caller still hears the text it began with.
                { tag: "Escape", finish: () => keyClick(Qt.Key_Escape), typed: "We ship the beta on Friday." },
                // The transcript leaving edit mode while the user types keeps the typing.
                { tag: "edit mode ends", finish: line => { line.editMode = false }, typed: "We ship the beta on Friday.!!" },
            ]
        }
        function test_editingEndsWithCommitThenEnd(data) {
            const line = make({})
            const field = openAt(line, 27)
            type("!!")
            data.finish(line)
            tryCompare(line, "events", ["begin", "commit:" + data.typed, "end"])
            // The caller closed the editor: the clickable text is back, and the editor's
            // going away reports nothing more.
            tryVerify(() => editor(line) === null)
            wait(0)
            compare(line.events.length, 3)
            verify(findChild(line, "text").visible)
            compare(findChild(line, "clickableText").visible, line.editMode)
        }

        function test_theCallerHearsTrimmedTextOnce() {
            const line = make({})
            openAt(line, 27)
            type("  ")
            keyClick(Qt.Key_Return)
            compare(line.events, ["begin", "commit:We ship the beta on Friday.", "end"])
        }

        function test_textEditingCountsOnlyInEditMode() {
            const line = make({ editMode: false, isOpen: true })
            compare(editor(line), null)
            const text = findChild(line, "text")
            verify(text.visible)
            verify(text.selectByMouse)
            verify(!findChild(line, "clickableText").visible)
            mouseClick(text, 10, 5)
            compare(line.events, [])
            // Entering edit mode with the flag already set opens the editor at once.
            line.editMode = true
            tryVerify(() => editor(line) !== null && editor(line).activeFocus)
        }

        function test_editedMarkerTogglesTheEarlierText() {
            const line = make({ isChanged: true, isReviewed: true, originalText: "We ship the alpha on Friday." })
            const edited = findChild(line, "editedMarker")
            const earlier = findChild(line, "earlierText")
            verify(edited.visible)
            verify(!findChild(line, "reviewedMarker").visible)
            compare(edited.Accessible.name, ContentRules.editedLabel("We ship the alpha on Friday."))
            verify(edited.Accessible.name.indexOf("We ship the alpha on Friday.") >= 0)
            compare(edited.ToolTip.text, ContentRules.editedHelp())
            verify(!earlier.visible)
            mouseClick(edited)
            verify(line.showsOriginal)
            verify(earlier.visible)
            verify(earlier.text.indexOf("We ship the alpha on Friday.") >= 0)
            compare(earlier.color, Theme.colors.textTertiary)
            const text = findChild(line, "text")
            tryVerify(() => earlier.y >= text.y + text.height)
            // It stays under the editor too.
            openAt(line, 2)
            verify(earlier.visible)
            keyClick(Qt.Key_Escape)
            // Leaving edit mode hides the marker and the line without forgetting the toggle.
            line.editMode = false
            verify(!edited.visible)
            verify(findChild(line, "reviewedMarker").visible)
            verify(!earlier.visible)
            verify(line.showsOriginal)
            line.editMode = true
            verify(earlier.visible)
            mouseClick(edited)
            verify(!earlier.visible)
        }

        function test_reviewedMarkerPressedOutsideEditModeShowsTheEarlierTextLater() {
            const line = make({ editMode: false, isReviewed: true, originalText: "Old words." })
            mouseClick(findChild(line, "reviewedMarker"))
            verify(!findChild(line, "earlierText").visible)
            line.editMode = true
            verify(findChild(line, "earlierText").visible)
        }

        function test_anEditedLineWithoutItsEarlierText() {
            const line = make({ isChanged: true })
            const edited = findChild(line, "editedMarker")
            compare(edited.Accessible.name, ContentRules.editedLabel(undefined))
            mouseClick(edited)
            verify(line.showsOriginal)
            verify(!findChild(line, "earlierText").visible)
        }

        function test_speakerControlStandsInForTheName() {
            const line = make({ control: speakerMenu, editMode: false, pendingSpeaker: "speaker-2" })
            const menu = findChild(line, "speakerMenu")
            verify(menu !== null && menu.visible)
            verify(!findChild(line, "speaker").visible)
            verify(!findChild(line, "placeholder").visible)
            // The time sits on the control's baseline.
            const time = findChild(line, "time")
            const menuBaseline = menu.mapToItem(line, 0, menu.baselineOffset).y
            fuzzyCompare(time.y + time.baselineOffset, menuBaseline, 0.5)
            line.control = null
            verify(findChild(line, "placeholder").visible)
            line.pendingSpeaker = undefined
            verify(findChild(line, "speaker").visible)
        }

        function test_snippetKeepsOneLineAndTheEditorTheCaptionStyle() {
            const line = make({ density: "snippet", lineText: "A long line that cannot fit on one row of this narrow quote and so ends in an ellipsis before its end" })
            const snippet = findChild(line, "snippet")
            verify(snippet.visible && snippet.truncated)
            const clickable = findChild(line, "clickableText")
            compare(clickable.height, snippet.height)
            mouseClick(clickable, 20, snippet.height / 2)
            tryVerify(() => editor(line) !== null && editor(line).activeFocus)
            compare(editor(line).font, Theme.font("caption"))
            verify(!snippet.visible)
        }

        function test_withoutACaretPointTheEditorStillTakesTheFocus() {
            const line = make({ isOpen: true })
            tryVerify(() => editor(line) !== null && editor(line).activeFocus)
            type("x")
            keyClick(Qt.Key_Return)
            compare(line.events.length, 2)
            compare(line.events[1], "end")
        }
    }

    // Lines in edit mode (the edited marker with the earlier text, the open editor with a
    // speaker control, a snippet), light and dark.
    Rectangle {
        id: scene
        width: 520
        height: 270
        color: Theme.colors.bgApp
        Column {
            x: 10
            y: 10
            width: 500
            QuotedLine {
                width: 500; time: "00:12"; speaker: "Ana Lima"; lineText: "We ship the beta on Friday."
                originalText: "We ship the alpha on Friday."; showsOriginal: true
                editing: QuotedLineEditing { isEditing: true; isEdited: true }
            }
            QuotedLine {
                width: 500; time: "00:31"; speaker: "Ben Ode"; isSelf: true
                lineText: "And the docs go out the week after, once the screenshots are in."
                editing: QuotedLineEditing { isEditing: true; isTextEditing: true; speakerControl: speakerMenu }
            }
            QuotedLine {
                width: 500; time: "00:48"; speaker: "Speaker 2"; isUncertain: true; isReviewed: true
                lineText: "Questions?"
                editing: QuotedLineEditing { isEditing: true }
            }
            QuotedLine {
                width: 500; time: "01:02"; speaker: "Ana Lima"; density: "snippet"; isPlaying: true
                lineText: "A one-line excerpt that is far too long for the row it stands in and so ends in an ellipsis"
                editing: QuotedLineEditing { isEditing: true }
            }
        }
    }
    // The harness grabs in device pixels from the window's corner, so the scene stands
    // there and the grab is scaled for scale 2.
    Item {
        id: grabArea
        width: scene.width * Screen.devicePixelRatio
        height: scene.height * Screen.devicePixelRatio
    }

    TestCase {
        name: "QuotedLineEditingLook"
        when: windowShown

        function test_look_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }
        function test_look(data) {
            Theme.setInputs(data.dark, false, false, true)
            wait(400) // let colour transitions finish
            waitForRendering(scene)
            const name = "quoted-editing-" + data.tag + "@" + Screen.devicePixelRatio + "x"
            const path = screenshots.temporaryPath(name)
            grabImage(grabArea).save(path)
            const problem = screenshots.compare(name, path, 0.02)
            verify(problem === "", problem)
        }
    }
}
