import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Vellumo.UI

Item {
    id: root
    width: 700
    height: 500

    Component {
        id: selectComponent
        Select {
            x: 20; y: 20
            accessibilityLabel: "Group"
            options: [{ value: "a", label: "All groups" }, { value: "b", label: "Sales" }, { value: "c", label: "Engineering" }]
            selection: "a"
        }
    }
    Rectangle { id: elsewhere; x: 600; y: 450; width: 50; height: 30; activeFocusOnTab: true }
    SignalSpy { id: activations; signalName: "activated" }

    TestCase {
        name: "Select"
        when: windowShown

        function init() { Theme.setInputs(false, false, false, false) }
        function make(properties) {
            const control = createTemporaryObject(selectComponent, root, properties)
            activations.clear(); activations.target = control
            waitForRendering(control)
            return control
        }
        function list(control) { return findChild(control, "list") }
        function row(control, i) { return findChild(list(control).contentItem, "row" + i) }

        function test_theListsSize() {
            const control = make({})
            control.measuredWidth = 150
            compare(control.listWidth, 150)
            compare(control.listHeight, 78)
            control.options = control.options.concat([{ value: "d", label: "Support", detail: "12" }])
            compare(control.listWidth, 210)
            control.measuredWidth = 0
            control.options = [{ value: "a", label: "A" }]
            compare(control.listWidth, 210)
            compare(control.listHeight, 26)
            const many = []
            for (let i = 0; i < 12; ++i) many.push({ value: i, label: "Option " + i })
            control.options = many
            compare(control.listHeight, 208)
        }

        function test_aFixedWidthList_data() {
            return [{ tag: "180", width: 180, list: 210 }, { tag: "260", width: 260, list: 260 }]
        }
        function test_aFixedWidthList(data) {
            const control = make({ fixedWidth: data.width, options: [{ value: 1, label: "One", detail: "d" }], selection: 1 })
            compare(control.width, data.width)
            compare(control.listWidth, data.list)
            mouseClick(control)
            tryCompare(list(control), "opened", true)
            compare(list(control).contentItem.implicitWidth, data.list)
        }

        function test_selfSizingFollowsTheWidestLabel() {
            const control = make({})
            const width = control.width
            control.selection = "c"
            compare(control.width, width)
            compare(findChild(control, "selectedLabel").text, "Engineering")
            control.selection = "nothing"
            compare(findChild(control, "selectedLabel").text, "")
            compare(control.width, width)
            compare(control.measuredWidth, width)
        }

        function test_choosingARowWritesClosesAndDropsFocus() {
            const control = make({})
            mouseClick(control)
            tryCompare(list(control), "opened", true)
            verify(control.isOpen)
            compare(findChild(row(control, 0), "check").opacity, 1)
            compare(findChild(row(control, 1), "check").opacity, 0)
            mouseMove(row(control, 1))
            tryCompare(control, "hoveredValue", "b")
            compare(findChild(row(control, 1), "rowHighlight").color, Theme.colors.bgSunken)
            mouseClick(row(control, 1))
            compare(control.selection, "b")
            compare(activations.count, 1)
            verify(!control.isOpen)
            verify(!control.isFocused)
            verify(!findChild(control, "focusRing").visible)
        }

        function test_disabledRowsCannotBeChosen() {
            const control = make({ options: [{ value: 1, label: "One" }, { value: 2, label: "Two", isDisabled: true }], selection: 1 })
            mouseClick(control)
            tryCompare(list(control), "opened", true)
            compare(findChild(row(control, 1), "rowLabel").color, Theme.colors.textDisabled)
            mouseClick(row(control, 1))
            compare(control.selection, 1)
            compare(activations.count, 0)
            verify(control.isOpen)
        }

        function test_returnAndSpaceOpenTheFocusedControl_data() {
            return [{ tag: "return", key: Qt.Key_Return }, { tag: "space", key: Qt.Key_Space }]
        }
        function test_returnAndSpaceOpenTheFocusedControl(data) {
            const control = make({})
            control.forceActiveFocus()
            verify(control.isFocused)
            verify(findChild(control, "focusRing").visible)
            tryCompare(findChild(control, "fill").border, "color", Theme.colors.borderFocus)
            keyClick(data.key)
            verify(control.isOpen)
            // The list holds the keyboard: the control's border is at rest at once, not fading,
            // so the picture of the window behind the list shows no focus on it.
            tryVerify(() => !control.activeFocus, 2000, "the list did not take the keyboard")
            compare(String(findChild(control, "fill").border.color), String(Theme.colors.borderHairline))
            keyClick(Qt.Key_Down)
            compare(control.selection, "a")
        }

        function test_aDisabledControlIsFadedAndStaysClosed() {
            const control = make({ isDisabled: true })
            compare(control.opacity, 0.42)
            mouseClick(control)
            verify(!control.isOpen)
        }

        function test_aClickOutsideClosesTheList() {
            const control = make({})
            mouseClick(control)
            tryCompare(list(control), "opened", true)
            mouseClick(root, 650, 300)
            tryCompare(control, "isOpen", false)
        }
    }
}
