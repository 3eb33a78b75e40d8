import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Vellumo.UI

// The switch, the suggestion field and the title field: their states and keys.
Item {
    id: root
    width: 500
    height: 400

    Component {
        id: switchComponent
        Switch { x: 10; y: 10; label: "Live transcript" }
    }
    Component {
        id: rowComponent
        Text {
            property int index
            property bool isHighlighted
            text: "Name " + index + (isHighlighted ? " *" : "")
        }
    }
    Component {
        id: suggestComponent
        FocusScope {
            id: scope
            property alias field: suggest
            property var passedOn: []
            x: 10; y: 10; width: 300; height: 250
            Keys.onPressed: event => { scope.passedOn.push(event.key) }
            SuggestField {
                id: suggest
                width: 280
                label: "Name"
                placeholder: "Who is this?"
                rowCount: 3
                row: rowComponent
                // The owner's part of accepting: the name replaces the text, the highlight goes.
                onAccepted: index => { text = "Name " + index; highlighted = undefined }
            }
            TextInput { objectName: "after"; y: 200; width: 100; height: 20; activeFocusOnTab: true }
        }
    }
    Component {
        id: titleComponent
        TitleField { x: 10; y: 10; width: 300; label: "Title"; text: "Weekly sync"; identifier: "meeting.title" }
    }
    Rectangle { id: elsewhere; x: 400; y: 350; width: 50; height: 30; activeFocusOnTab: true }

    TestCase {
        name: "Switch"
        when: windowShown
        function init() { Theme.setInputs(false, false, false, false) }

        function test_aClickFlipsOnceAndTheKnobSlides() {
            const control = createTemporaryObject(switchComponent, root)
            let flips = []
            control.toggled.connect(on => flips.push(on))
            const knob = findChild(control, "knob")
            compare(knob.x, 3)
            mouseClick(control)
            compare(flips, [true])
            verify(control.isOn)
            tryCompare(knob, "x", 44 - 3 - 18)
            compare(control.Accessible.description, Copy.on())
            keyClick(Qt.Key_Space)
            compare(flips, [true, false])
            compare(control.Accessible.description, Copy.off())
        }

        function test_pressAndHoldWidensTheKnobTowardsTheMiddle() {
            const control = createTemporaryObject(switchComponent, root, { isOn: true })
            const knob = findChild(control, "knob")
            tryCompare(knob, "x", 23)
            mousePress(control)
            tryCompare(knob, "width", 22)
            tryCompare(knob, "x", 44 - 3 - 22)
            mouseRelease(control)
            tryCompare(knob, "width", 18)
            verify(!control.isOn)
        }

        function test_disabledIgnoresPressesAndFades() {
            const control = createTemporaryObject(switchComponent, root, { isDisabled: true, isOn: true })
            mouseClick(control)
            verify(control.isOn)
            compare(control.opacity, 0.42)
            compare(control.Accessible.description, Copy.on())
        }

        function test_heroToneDimsItsTrackWhenOff() {
            const control = createTemporaryObject(switchComponent, root, { tone: "hero" })
            const track = findChild(control, "track")
            compare(track.opacity, 0.32)
            tryCompare(track, "color", Theme.colors.heroOn)
            compare(findChild(control, "knob").color, Theme.colors.textInverse)
            control.isOn = true
            compare(track.opacity, 1)
            tryCompare(findChild(control, "knob"), "color", Theme.colors.heroFill)
        }
    }

    TestCase {
        name: "SuggestField"
        when: windowShown
        function init() { Theme.setInputs(false, false, false, false) }
        function make(properties) {
            const scope = createTemporaryObject(suggestComponent, root)
            for (const key in properties)
                scope.field[key] = properties[key]
            findChild(scope.field, "input").forceActiveFocus()
            return scope
        }

        function test_arrowsWrapAndAreConsumed() {
            const scope = make({})
            const field = scope.field
            verify(findChild(field, "list").visible)
            keyClick(Qt.Key_Down)
            compare(field.highlighted, 0)
            keyClick(Qt.Key_Up)
            compare(field.highlighted, 2)
            keyClick(Qt.Key_Down)
            compare(field.highlighted, 0)
            compare(scope.passedOn, [])
        }

        function test_withoutRowsKeysPassOnAndEscapeStillClears() {
            const scope = make({ rowCount: 0, highlighted: 1 })
            const field = scope.field
            verify(!findChild(field, "list").visible)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Up)
            compare(scope.passedOn, [Qt.Key_Down, Qt.Key_Up])
            keyClick(Qt.Key_Escape)
            compare(field.highlighted, undefined)
            compare(scope.passedOn, [Qt.Key_Down, Qt.Key_Up])
            keyClick(Qt.Key_Escape)
            compare(scope.passedOn, [Qt.Key_Down, Qt.Key_Up, Qt.Key_Escape])
        }

        function test_staleHighlightRestartsAndTabPassesThrough() {
            const scope = make({ highlighted: 7 })
            const field = scope.field
            keyClick(Qt.Key_Tab)
            // Not a row: Tab moves the focus on as usual and accepts nothing.
            verify(findChild(scope, "after").activeFocus)
            compare(field.text, "")
            findChild(field, "input").forceActiveFocus()
            keyClick(Qt.Key_Down)
            compare(field.highlighted, 0)
            field.highlighted = 7
            keyClick(Qt.Key_Up)
            compare(field.highlighted, 2)
        }

        function test_tabAcceptsTheHighlightedRowAndKeepsFocus() {
            const scope = make({})
            const field = scope.field
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Tab)
            compare(field.text, "Name 1")
            compare(field.highlighted, undefined)
            verify(findChild(field, "input").activeFocus)
            // The accepted text hides the list; editing shows it, editing back hides it.
            verify(!findChild(field, "list").visible)
            keyClick(Qt.Key_Down)
            compare(field.highlighted, 0)
            keyClick(Qt.Key_Backspace)
            verify(findChild(field, "list").visible)
            keyClick("1")
            verify(!findChild(field, "list").visible)
        }

        function test_returnSubmitsOnly() {
            const scope = make({})
            const field = scope.field
            let submits = 0, accepts = 0
            field.submitted.connect(() => ++submits)
            field.accepted.connect(() => ++accepts)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            compare(submits, 1)
            compare(accepts, 0)
            compare(field.highlighted, 1)
        }

        function test_clickingARowAcceptsItAndReturnsFocus() {
            const scope = make({})
            const field = scope.field
            const rowItem = findChild(field, "suggestField.row.2")
            verify(rowItem)
            mouseClick(rowItem)
            compare(field.text, "Name 2")
            verify(findChild(field, "input").activeFocus)
            verify(!findChild(field, "list").visible)
        }

        function test_listStaysWhileThePointerRestsOnIt() {
            const scope = make({})
            const field = scope.field
            const list = findChild(field, "list")
            mouseMove(list, 10, 10)
            tryCompare(field, "isPointerOnList", true)
            findChild(scope, "after").forceActiveFocus()
            verify(list.visible)
            mouseMove(root, 490, 390)
            tryCompare(list, "visible", false)
        }
    }

    TestCase {
        name: "TitleField"
        when: windowShown
        function init() { Theme.setInputs(false, false, false, false) }
        function test_escapeCancelsThenEndsEditing() {
            const field = createTemporaryObject(titleComponent, root)
            const events = []
            field.cancelled.connect(() => events.push("cancel"))
            field.isEditingChanged.connect(() => events.push("editing " + field.isEditing))
            mouseClick(field, 5, field.height / 2)
            compare(events, ["editing true"])
            findChild(field, "input").cursorPosition = field.text.length
            keyClick("x")
            compare(field.text, "Weekly syncx")
            keyClick(Qt.Key_Escape)
            compare(events, ["editing true", "cancel", "editing false"])
            // The text keeps what was typed unless the owner restores it.
            compare(field.text, "Weekly syncx")
        }

        function test_returnEndsEditingWithoutALineBreak() {
            const field = createTemporaryObject(titleComponent, root)
            let cancels = 0
            field.cancelled.connect(() => ++cancels)
            mouseClick(field, 5, field.height / 2)
            verify(field.isEditing)
            keyClick(Qt.Key_Return)
            verify(!field.isEditing)
            compare(cancels, 0)
            compare(field.text, "Weekly sync")
        }

        function test_settingEditingTakesTheCaretOnTheNextTurn() {
            const field = createTemporaryObject(titleComponent, root)
            const input = findChild(field, "input")
            field.isEditing = true
            verify(!input.activeFocus)
            tryCompare(input, "activeFocus", true)
            // The owner clearing the flag does not end editing.
            field.isEditing = false
            wait(20)
            verify(input.activeFocus)
        }

        function test_machineTitleIsInkedUntilEditingAndHelpJoinsHint() {
            const field = createTemporaryObject(titleComponent, root, { machineDescription: "Written by a model", hint: "Click to rename" })
            const input = findChild(field, "input")
            // Idle, the copy carries the ink; the field itself stays opaque (a screen reader
            // passes over an item of zero opacity) and draws nothing.
            compare(findChild(field, "idleText").color, Theme.colors.machineInk)
            compare(input.opacity, 1)
            compare(input.color, Qt.rgba(0, 0, 0, 0))
            compare(field.help, "Written by a model Click to rename")
            compare(input.Accessible.description, "Written by a model Click to rename")
            mouseClick(field, 5, field.height / 2)
            compare(input.color, Theme.colors.textPrimary)
            const plain = createTemporaryObject(titleComponent, root)
            compare(plain.help, undefined)
            compare(findChild(plain, "input").Accessible.description, "")
        }

        function test_placeholderOnlyWhenGivenAndEmpty() {
            const field = createTemporaryObject(titleComponent, root, { text: "" })
            verify(!findChild(field, "placeholder").visible)
            field.placeholder = "Untitled"
            verify(findChild(field, "placeholder").visible)
            const metrics = Qt.createQmlObject('import QtQuick; FontMetrics {}', field)
            metrics.font = Theme.font("title2")
            compare(field.height, Math.ceil(metrics.ascent + metrics.descent))
        }
    }
}
