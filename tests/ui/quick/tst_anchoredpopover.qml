import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Vellumo.UI

// The popover opens on its edge of the anchor, and is modal as a sheet: it takes the keyboard
// (the marked control, else the first one, with its ring), keeps Tab inside, hides the window
// behind it, is a named dialog on the bus, closes with Escape or a click outside, and gives the
// keyboard back to its opener.
Item {
    id: root
    width: 600
    height: 500

    Rectangle {
        id: anchor
        x: 250; y: 200; width: 100; height: 40
        AnchoredPopover {
            id: popover
            contentItem: Rectangle { implicitWidth: 80; implicitHeight: 30 }
        }
    }
    Rectangle { id: elsewhere; x: 10; y: 450; width: 30; height: 30 }

    Column {
        id: behind
        x: 30; y: 30
        ActionButton {
            id: opener
            objectName: "opener"
            text: "All dates"
            onClicked: picker.shown = true
            AnchoredPopover {
                id: picker
                label: "Filter by date"
                arrowEdge: "bottom"
                Row {
                    spacing: 4
                    IconButton { objectName: "previous"; iconName: "chevronLeft"; label: "Previous month" }
                    IconButton { objectName: "next"; iconName: "chevronRight"; label: "Next month" }
                    ActionButton { objectName: "clear"; text: "Clear" }
                }
            }
        }
        ActionButton { objectName: "other"; text: "Other" }
    }

    TestCase {
        name: "AnchoredPopover"
        when: windowShown

        function cleanup() {
            popover.shown = false
            picker.shown = false
            tryCompare(popover, "visible", false)
            tryCompare(picker, "visible", false)
        }

        function test_opensOnTheGivenEdge_data() {
            return [
                { tag: "bottom", edge: "bottom", x: 10, y: 46 },
                { tag: "top", edge: "top", x: 10, y: -36 },
                { tag: "none means top", edge: "", x: 10, y: -36 },
                { tag: "leading", edge: "leading", x: -86, y: 5 },
                { tag: "trailing", edge: "trailing", x: 106, y: 5 },
            ]
        }
        function test_opensOnTheGivenEdge(data) {
            popover.arrowEdge = data.edge
            popover.shown = true
            tryCompare(popover, "opened", true)
            compare(popover.x, data.x)
            compare(popover.y, data.y)
        }

        function test_aClickOutsideOrEscapeClosesIt() {
            popover.arrowEdge = "bottom"
            popover.shown = true
            tryCompare(popover, "opened", true)
            mouseClick(elsewhere)
            tryCompare(popover, "shown", false)
            popover.shown = true
            tryCompare(popover, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(popover, "shown", false)
        }

        function test_theModalRound_data() {
            return [{ tag: "Escape", close: "escape" }, { tag: "a click outside", close: "click" }]
        }
        function test_theModalRound(data) {
            const box = picker.contentItem
            const inside = item => {
                for (let up = item; up; up = up.parent)
                    if (up === box) return true
                return false
            }
            opener.forceActiveFocus(Qt.TabFocusReason)
            keyClick(Qt.Key_Return)
            tryCompare(picker, "opened", true)
            // The first control the first time; later the one the keyboard last left inside.
            tryVerify(() => inside(root.Window.activeFocusItem) && root.Window.activeFocusItem.visualFocus, 2000,
                      "the keyboard went to " + root.Window.activeFocusItem + ", with no focus ring")
            if (data.close === "escape")
                compare(root.Window.activeFocusItem, findChild(box, "previous"))
            tryVerify(() => !behind.visible, 2000, "the window behind still shows")
            verify(accessibility.isDialog(box.parent), "the popover is no dialog on the bus")
            compare(accessibility.name(box.parent), "Filter by date")
            for (let i = 0; i < 5; ++i) {
                keyClick(Qt.Key_Tab)
                verify(inside(root.Window.activeFocusItem), "Tab left the popover for " + root.Window.activeFocusItem)
            }
            keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
            verify(inside(root.Window.activeFocusItem), "Shift+Tab left the popover")
            if (data.close === "escape")
                keyClick(Qt.Key_Escape)
            else
                mouseClick(root, root.width - 5, root.height - 5)
            tryCompare(picker, "shown", false)
            tryVerify(() => opener.activeFocus, 2000, "the keyboard went to " + root.Window.activeFocusItem)
            // It was reached by the keyboard, so it takes the keyboard back with its ring.
            verify(opener.visualFocus, "the opener took the keyboard back without its focus ring")
            verify(behind.visible)
        }

        // How many points of the band just outside the item's edges, in the picture, differ from
        // the points a little further out: a focus ring makes the band stand out.
        function ringPoints(picture, item, origin) {
            const at = item.mapToItem(origin, 0, 0)
            const differs = (a, b) => Math.max(Math.abs(a.r - b.r), Math.abs(a.g - b.g), Math.abs(a.b - b.b),
                                               Math.abs(a.a - b.a)) > 0.2
            let standing = 0
            for (let x = Math.round(at.x) + 8; x < at.x + item.width - 8; x += 4)
                if (differs(picture.pixel(x, Math.round(at.y) - 2), picture.pixel(x, Math.round(at.y) - 12)))
                    ++standing
            for (let y = Math.round(at.y) + 8; y < at.y + item.height - 8; y += 4)
                if (differs(picture.pixel(Math.round(at.x) - 2, y), picture.pixel(Math.round(at.x) - 12, y)))
                    ++standing
            return standing
        }

        // The keyboard is inside the popover, with its ring there: the still picture of the window
        // behind shows the opener as it looks without the keyboard, so only one ring is seen.
        function test_thePictureBehindShowsNoFocusRing() {
            findChild(behind, "other").forceActiveFocus(Qt.TabFocusReason)
            opener.forceActiveFocus(Qt.TabFocusReason)
            verify(findChild(opener, "focusRing").visible, "the opener shows no ring to begin with")
            const live = grabImage(root)
            verify(ringPoints(live, opener, root) > 4, "the band around the focused opener does not stand out")
            keyClick(Qt.Key_Return)
            tryVerify(() => picker.curtain && picker.curtain.covering, 2000, "the window behind is not covered")
            tryVerify(() => !behind.visible, 2000)
            const still = grabImage(picker.curtain)
            compare(ringPoints(still, opener, picker.curtain), 0, "the picture behind the popover shows the opener's ring")
            keyClick(Qt.Key_Escape)
            tryCompare(picker, "shown", false)
            tryVerify(() => opener.activeFocus, 2000)
        }
    }
}
