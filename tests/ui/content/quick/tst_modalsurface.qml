import QtQuick
import QtTest
import Vellumo.UI

// A modal sheet as a keyboard and screen reader user meets it: opened from a control, it takes
// the keyboard (its marked control, else its first one, with a focus ring), keeps Tab inside
// both ways, hides the window behind it, dims the whole window, is a named dialog on the bus,
// closes with Escape from any of its controls (unless it cannot be dismissed) and gives the
// keyboard back to the control that opened it. A sheet opened from a popover's row goes back
// to the popover's opener.
Item {
    id: root
    width: 640
    height: 480

    property string sheet: ""
    property bool dismissible: true
    property bool canConfirm: true
    property int cancels: 0
    property int confirms: 0

    Column {
        id: behind
        x: 10; y: 10
        spacing: 8
        ActionButton { id: opener; objectName: "opener"; text: "Delete"; onClicked: root.sheet = "confirm" }
        ActionButton { id: notice; objectName: "noticeOpener"; text: "Sound settings"; onClicked: root.sheet = "notice" }
        ActionButton {
            id: menuButton
            objectName: "menuButton"
            text: "More"
            onClicked: menu.shown = true
            AnchoredPopover {
                id: menu
                label: "Meeting"
                arrowEdge: "bottom"
                Column {
                    ActionButton {
                        objectName: "deleteRow"
                        text: "Delete…"
                        onClicked: { menu.shown = false; root.sheet = "confirm" }
                    }
                    // As a list's choice does: what it sets opens the sheet before the list closes.
                    ActionButton {
                        objectName: "chooseRow"
                        text: "Choose…"
                        onClicked: { root.sheet = "confirm"; menu.shown = false }
                    }
                }
            }
        }
        InputField { objectName: "search"; fixedWidth: 200; label: "Search meetings" }
    }
    // The page's part of the window: the sheets stand over it, and cover the whole window.
    Item {
        id: pageArea
        x: 300; y: 100; width: 200; height: 200
        Loader {
            anchors.fill: parent
            active: root.sheet === "confirm"
            sourceComponent: ConfirmDialog {
                objectName: "confirmDialog"
                title: "Delete this meeting?"
                body: "The recording and its transcript go."
                confirmLabel: "Delete"
                cancelLabel: "Cancel"
                dismissible: root.dismissible
                canConfirm: root.canConfirm
                confirmName: "confirmDelete"
                onCancelled: { root.cancels += 1; root.sheet = "" }
                onConfirmed: { root.confirms += 1; root.sheet = "" }
            }
        }
        // Nothing inside is marked: the first control takes the keyboard.
        Loader {
            anchors.fill: parent
            active: root.sheet === "notice"
            sourceComponent: ModalSurface {
                objectName: "noticeSheet"
                label: "No settings program"
                onCancelled: { root.cancels += 1; root.sheet = "" }
                Column {
                    width: 352
                    spacing: 8
                    Text { text: "Open the sound settings of your desktop." }
                    InputField { objectName: "noticeField"; fixedWidth: 200; label: "Where" }
                    ActionButton { objectName: "noticeOk"; text: "OK"; onClicked: root.sheet = "" }
                }
            }
        }
    }

    TestCase {
        name: "ModalSurface"
        when: windowShown

        function init() {
            root.sheet = ""
            root.dismissible = true
            root.canConfirm = true
            root.cancels = 0
            root.confirms = 0
            Theme.setInputs(false, false, false, false)
        }

        function named(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            for (let i = 0; i < item.children.length; ++i) {
                const found = named(item.children[i], name)
                if (found) return found
            }
            return null
        }
        function surface(name) {
            let found = null
            tryVerify(() => (found = findChild(pageArea, name)) !== null && found.isOpen, 2000, "no " + name)
            return found
        }
        function focused() { return root.Window.activeFocusItem }
        function inside(item, container) {
            for (let up = item; up; up = up.parent)
                if (up === container) return true
            return false
        }

        function test_theModalRound_data() {
            return [
                { tag: "confirmation", opener: "opener", name: "confirmDialog", first: "cancel", label: "Delete this meeting?" },
                { tag: "notice", opener: "noticeOpener", name: "noticeSheet", first: "noticeField", label: "No settings program" },
            ]
        }
        function test_theModalRound(data) {
            const from = findChild(behind, data.opener)
            from.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            const sheet = surface(data.name)
            const panel = sheet.panel

            // The keyboard is in, on the marked or first control, with its ring.
            const first = findChild(sheet, data.first)
            tryVerify(() => inside(focused(), first), 2000, "the keyboard went to " + focused())
            if (data.first === "cancel")
                verify(first.visualFocus, "the keyboard's control shows no focus ring")

            // The window behind is out of reach and off the bus; the whole window dims.
            tryVerify(() => !behind.visible, 2000, "the window behind still shows")
            const scrim = named(root.Window.contentItem, "scrim")
            verify(scrim && scrim.visible, "no scrim")
            const cover = scrim.mapToItem(null, 0, 0, scrim.width, scrim.height)
            compare([cover.x, cover.y, cover.width, cover.height], [0, 0, root.Window.width, root.Window.height])
            verify(accessibility.isDialog(panel.parent), "the sheet is no dialog on the bus")
            compare(accessibility.name(panel.parent), data.label)

            // Tab and Shift+Tab stay inside.
            for (let i = 0; i < 6; ++i) {
                keyClick(Qt.Key_Tab)
                verify(inside(focused(), panel), "Tab left the sheet for " + focused())
            }
            for (let i = 0; i < 6; ++i) {
                keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
                verify(inside(focused(), panel), "Shift+Tab left the sheet for " + focused())
            }

            // Escape from another control inside closes it; the keyboard goes back to the opener.
            keyClick(Qt.Key_Tab)
            verify(inside(focused(), panel) && focused() !== first)
            keyClick(Qt.Key_Escape)
            compare(root.cancels, 1)
            tryVerify(() => from.activeFocus, 2000, "the keyboard went to " + focused() + ", not back to the opener")
            verify(from.visualFocus, "the opener took the keyboard back without its focus ring")
            verify(behind.visible)
        }

        // Opened and closed with the pointer, the opener takes the keyboard back without a ring:
        // the ring follows the keyboard, not the sheet.
        function test_aSheetOpenedWithThePointerGivesTheKeyboardBackWithoutARing() {
            mouseClick(opener)
            const sheet = surface("confirmDialog")
            mouseClick(findChild(sheet, "cancel"))
            compare(root.cancels, 1)
            tryVerify(() => opener.activeFocus, 2000, "the keyboard went to " + focused() + ", not back to the opener")
            verify(!opener.visualFocus, "a pointer's round left a focus ring on the opener")
        }

        function test_aSheetThatCannotBeDismissedIgnoresEscape() {
            root.dismissible = false
            opener.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            const sheet = surface("confirmDialog")
            keyClick(Qt.Key_Escape)
            compare(root.cancels, 0)
            verify(sheet.isOpen)
            mouseClick(findChild(sheet, "cancel"))
            compare(root.cancels, 1)
            tryVerify(() => opener.activeFocus)
        }

        // The body is read out; while confirming is off, neither a click, Space nor the bus's
        // press confirms, and once it is on, each does.
        function test_theConfirmation() {
            root.canConfirm = false
            opener.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            const sheet = surface("confirmDialog")
            const body = findChild(sheet, "body")
            compare(body.Accessible.role, Accessible.StaticText)
            compare(body.Accessible.name, "The recording and its transcript go.")
            const confirm = findChild(sheet, "confirmDelete")
            verify(confirm, "the confirm button is not under the name its owner gave")
            mouseClick(confirm)
            confirm.accessiblePressAction()
            confirm.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Space)
            compare(root.confirms, 0, "a dialog that cannot confirm confirmed")
            verify(sheet.isOpen)
            root.canConfirm = true
            confirm.accessiblePressAction()
            compare(root.confirms, 1)
        }

        // A click on the scrim does nothing.
        function test_theScrimTakesClicks() {
            opener.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            const sheet = surface("confirmDialog")
            mouseClick(root, 5, 5)
            verify(sheet.isOpen)
            compare(root.cancels, 0)
        }

        // The sheet over the whole window, the keyboard on Cancel, in light and dark.
        function test_looks_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }
        function test_looks(data) {
            Theme.setInputs(data.dark, false, false, true)
            opener.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            surface("confirmDialog")
            tryVerify(() => !behind.visible, 2000)
            wait(300) // colour transitions
            const name = "modal-confirm-" + data.tag
            const path = screenshots.temporaryPath(name)
            grabImage(root.Window.contentItem).save(path)
            const problem = screenshots.compare(name, path, 0.02)
            verify(problem === "", problem)
            keyClick(Qt.Key_Escape)
        }

        // The window stays behind the sheet, whichever of the popover's closing and the sheet's
        // opening comes first, and the keyboard goes back to the popover's opener.
        function test_aSheetFromAPopoverRowGoesBackToThePopoversOpener_data() {
            return [{ tag: "the popover closes first", row: "deleteRow", tabs: 0 },
                    { tag: "the sheet opens first", row: "chooseRow", tabs: 1 }]
        }
        function test_aSheetFromAPopoverRowGoesBackToThePopoversOpener(data) {
            menuButton.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            tryCompare(menu, "opened", true)
            tryVerify(() => menu.curtain && menu.curtain.covering, 2000, "the popover did not cover the window")
            const row = findChild(menu.contentItem, data.row)
            for (let i = 0; i < data.tabs; ++i)
                keyClick(Qt.Key_Tab)
            tryVerify(() => row.activeFocus, 2000, "the keyboard is on " + focused() + ", not on " + data.row)
            keyClick(Qt.Key_Return)
            const sheet = surface("confirmDialog")
            tryVerify(() => !menu.visible, 2000)
            wait(50)
            verify(!behind.visible, "the window behind the sheet came back when the popover closed")
            verify(inside(focused(), sheet.panel), "the sheet does not hold the keyboard: " + focused())
            keyClick(Qt.Key_Escape)
            tryVerify(() => menuButton.activeFocus, 2000, "the keyboard went to " + focused())
            verify(behind.visible)
        }
    }
}
