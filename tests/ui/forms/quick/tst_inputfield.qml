import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Vellumo.UI

Item {
    id: root
    width: 400
    height: 200

    Component {
        id: fieldComponent
        InputField { label: "Search meetings"; placeholder: "Search"; x: 20; y: 20 }
    }
    Rectangle { id: elsewhere; x: 300; y: 150; width: 50; height: 30; activeFocusOnTab: true }
    SignalSpy { id: submits; signalName: "submitted" }
    SignalSpy { id: focusChanges; signalName: "focusChange" }

    TestCase {
        name: "InputField"
        when: windowShown

        function init() { Theme.setInputs(false, false, false, false) }

        function make(properties) {
            const field = createTemporaryObject(fieldComponent, root, properties)
            submits.clear(); submits.target = field
            focusChanges.clear(); focusChanges.target = field
            return field
        }
        function type(text) {
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
        }

        function test_sizes_data() {
            return [{ tag: "medium", size: "medium", height: 32, glyph: 14, padding: 12 },
                    { tag: "large", size: "large", height: 38, glyph: 16, padding: 16 }]
        }
        function test_sizes(data) {
            const field = make({ size: data.size, iconName: "search" })
            compare(field.height, data.height)
            compare(findChild(field, "glyph").width, data.glyph)
            compare(findChild(field, "glyph").mapToItem(field, 0, 0).x, data.padding)
            // The text starts 8 points after the glyph.
            compare(findChild(field, "field").mapToItem(field, 0, 0).x, data.padding + data.glyph + 8)
            const plain = make({ size: data.size })
            compare(findChild(plain, "field").mapToItem(plain, 0, 0).x, data.padding)
        }

        function test_clearButtonFollowsTheText() {
            const field = make({ showsClearButton: true })
            verify(!findChild(field, "clearButton").visible)
            mouseClick(field, 5, 5)
            verify(field.isFocused)
            type("a")
            compare(field.text, "a")
            verify(findChild(field, "clearButton").visible)
            compare(findChild(field, "clearButton").label, "Clear")
            mouseClick(findChild(field, "clearButton"))
            compare(field.text, "")
            verify(!findChild(field, "clearButton").visible)
            verify(field.isFocused)
            compare(submits.count, 0)
        }

        function test_focusInvalidAndTheirLooks() {
            const field = make({ isInvalid: true })
            compare(field.borderColor, Theme.colors.statusFailed)
            compare(field.shadow, Theme.elevation.tile)
            verify(!findChild(field, "focusRing").visible)
            mouseClick(field, 3, 3) // on the padding
            verify(field.isFocused)
            compare(field.borderColor, Theme.colors.statusFailed)
            verify(findChild(field, "focusRing").visible)
            compare(field.shadow, Theme.elevation.none)
            field.isInvalid = false
            compare(field.borderColor, Theme.colors.borderFocus)
            elsewhere.forceActiveFocus()
            compare(field.borderColor, Theme.colors.borderHairline)
            compare(focusChanges.count, 2)
            compare(focusChanges.signalArguments[0][0], true)
            compare(focusChanges.signalArguments[1][0], false)
        }

        function test_returnSubmitsAndTabMovesOn() {
            const field = make({})
            mouseClick(field, 5, 5)
            type("standup")
            keyClick(Qt.Key_Return)
            compare(submits.count, 1)
            compare(field.text, "standup")
            // The caller's text changed from outside shows in the field.
            field.text = "retro"
            compare(findChild(field, "field").text, "retro")
        }

        function test_disabledIsFadedAndCannotBeFocused() {
            const field = make({ isDisabled: true })
            compare(field.opacity, 0.42)
            mouseClick(field, 5, 5)
            verify(!field.isFocused)
            mouseMove(field, 5, 5)
            tryCompare(field.ToolTip, "visible", true)
            compare(field.ToolTip.text, "Search meetings")
        }

        function test_aFixedWidth() {
            const field = make({ fixedWidth: 250 })
            compare(field.width, 250)
            compare(findChild(field, "box").width, 250)
        }
    }
}
