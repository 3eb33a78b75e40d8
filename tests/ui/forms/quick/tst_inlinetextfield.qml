import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Vellumo.UI

Item {
    id: root
    width: 400
    height: 300

    Component {
        id: fieldComponent
        InlineTextField { x: 10; y: 10; width: 200; label: "Summary"; text: "Ship the beta"; placeholder: "Write something" }
    }
    Rectangle { id: elsewhere; x: 300; y: 250; width: 50; height: 30; activeFocusOnTab: true }
    SignalSpy { id: commits; signalName: "committed" }
    SignalSpy { id: cancels; signalName: "cancelled" }
    SignalSpy { id: ends; signalName: "editingEnded" }

    TestCase {
        name: "InlineTextField"
        when: windowShown

        property var events: []
        function init() { Theme.setInputs(false, false, false, false); events = [] }
        function make(properties) {
            const field = createTemporaryObject(fieldComponent, root, properties)
            for (const spy of [commits, cancels, ends]) { spy.clear(); spy.target = field }
            field.cancelled.connect(() => events.push("cancel"))
            field.editingEnded.connect(() => events.push("end"))
            field.committed.connect(() => events.push("commit"))
            return field
        }
        function editor(field) { return findChild(field, "editor") }
        function type(text) { for (let i = 0; i < text.length; ++i) keyClick(text[i]) }
        function focusAtEnd(field) {
            editor(field).forceActiveFocus()
            editor(field).cursorPosition = editor(field).length
        }

        function test_spacesAtTheEndsCommitNothing() {
            const field = make({})
            focusAtEnd(field)
            type("  ")
            keyClick(Qt.Key_Return)
            compare(commits.count, 0)
            compare(ends.count, 1)
            compare(editor(field).text, "Ship the beta  ")
            verify(!editor(field).activeFocus)
        }

        function test_innerSpacesAreKeptAndTheResultTrimmed() {
            const field = make({})
            focusAtEnd(field)
            editor(field).cursorPosition = 4
            type(" ")
            editor(field).cursorPosition = editor(field).length
            type(" ")
            keyClick(Qt.Key_Return)
            compare(commits.count, 1)
            compare(commits.signalArguments[0][0], "Ship  the beta")
            compare(field.anchor, "Ship  the beta")
            compare(field.draft, "Ship  the beta")
            compare(events, ["commit", "end"])
        }

        function test_returnNeverAddsALine() {
            const field = make({})
            focusAtEnd(field)
            keyClick(Qt.Key_Return)
            verify(editor(field).text.indexOf("\n") < 0)
        }

        function test_emptyingTheTextCommitsItOnceAndShowsThePlaceholder() {
            const field = make({})
            focusAtEnd(field)
            editor(field).selectAll()
            keyClick(Qt.Key_Delete)
            const placeholder = findChild(field, "placeholder")
            verify(placeholder.visible)
            compare(placeholder.color, Theme.colors.textTertiary)
            compare(placeholder.x, 0)
            compare(placeholder.y, 0)
            keyClick(Qt.Key_Return)
            compare(commits.count, 1)
            compare(commits.signalArguments[0][0], "")
        }

        function test_escapeRestoresAndNeverCommits() {
            const field = make({})
            focusAtEnd(field)
            type(" now")
            keyClick(Qt.Key_Escape)
            compare(editor(field).text, "Ship the beta")
            compare(field.draft, "Ship the beta")
            compare(commits.count, 0)
            compare(events, ["cancel", "end"])
        }

        function test_losingFocusCommitsAsReturnDoes() {
            const field = make({})
            focusAtEnd(field)
            type("!")
            elsewhere.forceActiveFocus()
            compare(commits.count, 1)
            compare(commits.signalArguments[0][0], "Ship the beta!")
            compare(events, ["commit", "end"])
        }

        function test_itGrowsWithItsTextInWholePoints() {
            const field = make({ text: "" })
            const oneLine = field.implicitHeight
            verify(oneLine > 0)
            compare(oneLine, Math.ceil(oneLine))
            field.text = "A long paragraph that has to wrap onto several lines in a field only two hundred points wide"
            verify(field.implicitHeight > oneLine * 2)
            compare(field.implicitHeight, Math.ceil(field.implicitHeight))
        }

        function test_focusOnAppearAndTheCaret() {
            const field = make({ focusOnAppear: true, initialCaretLocation: Qt.point(1000, 0) })
            tryCompare(editor(field), "activeFocus", true)
            compare(editor(field).cursorPosition, editor(field).length)
            const readOnly = make({ focusOnAppear: true, isEditable: false })
            verify(!editor(readOnly).activeFocus)
            readOnly.isEditable = true
            verify(!editor(readOnly).activeFocus)
            verify(readOnly.hasTakenInitialFocus)
        }

        function test_turningEditingOffCommitsFirst() {
            const field = make({})
            focusAtEnd(field)
            type(" soon")
            field.isEditable = false
            compare(commits.count, 1)
            compare(commits.signalArguments[0][0], "Ship the beta soon")
            verify(editor(field).readOnly)
        }

        function test_theCallersTextArrives() {
            const field = make({})
            field.text = "Ship the release"
            compare(editor(field).text, "Ship the release")
            compare(field.anchor, "Ship the release")
            focusAtEnd(field)
            type("!")
            const caret = editor(field).cursorPosition
            field.text = "Ship the release" // the same value again while typing
            compare(editor(field).cursorPosition, caret)
            compare(editor(field).text, "Ship the release!")
        }

        function test_removingTheFieldWhileTypingCommits() {
            const field = make({})
            focusAtEnd(field)
            type("!")
            field.destroy()
            wait(0)
            verify(commits.count >= 1)
            compare(commits.signalArguments[0][0], "Ship the beta!")
            verify(ends.count >= 1)
        }
    }
}
