import QtQuick
import QtQuick.Controls.Basic as Basic
import QtTest
import Vellumo.UI

// Every scrolling view of a window with a FocusInView brings the control the keyboard moves to
// into sight, whole and with room for its focus ring: a ScrollView walked with Tab both ways,
// a ListView's row, and a row of a sideways list inside a scrolling page.
Item {
    id: root
    width: 640
    height: 480

    FocusInView {}

    Basic.ScrollView {
        id: scroll
        x: 10; y: 10; width: 200; height: 300
        focusPolicy: Qt.NoFocus
        contentWidth: availableWidth
        Column {
            id: column
            spacing: 8
            Repeater {
                model: 20
                ActionButton { required property int index; objectName: "button" + index; text: "Setting " + index }
            }
        }
    }
    ListView {
        id: list
        x: 220; y: 10; width: 200; height: 200
        model: 40
        clip: true
        delegate: ActionButton { required property int index; objectName: "row" + index; text: "Row " + index; height: 36 }
    }
    Flickable {
        id: page
        x: 430; y: 10; width: 200; height: 200
        contentHeight: pageColumn.height
        clip: true
        Column {
            id: pageColumn
            Item { width: 1; height: 400 }
            ListView {
                id: sideways
                width: 200; height: 40
                orientation: ListView.Horizontal
                model: 10
                clip: true
                delegate: ActionButton { required property int index; objectName: "chip" + index; text: "Chip " + index; width: 90 }
            }
            Item { width: 1; height: 400 }
        }
    }

    TestCase {
        name: "FocusInView"
        when: windowShown

        // The item lies whole inside the view, the focus ring's room included.
        function inSight(item, view, axis) {
            const place = item.mapToItem(view, 0, 0, item.width, item.height)
            return axis === "x" ? place.x >= 0 && place.x + place.width <= view.width
                                : place.y >= 0 && place.y + place.height <= view.height
        }

        function test_aScrollViewFollowsTabBothWays() {
            const flick = scroll.contentItem
            findChild(column, "button0").forceActiveFocus(Qt.TabFocusReason)
            let scrolled = false
            for (let i = 1; i < 20; ++i) {
                keyClick(Qt.Key_Tab)
                const button = findChild(column, "button" + i)
                verify(button.activeFocus)
                tryVerify(() => inSight(button, flick), 1000, "Setting " + i + " is out of sight at " + flick.contentY)
                scrolled = scrolled || flick.contentY > 0
            }
            verify(scrolled, "the view never moved")
            compare(flick.contentY, flick.contentHeight - flick.height, "the last control is not shown with the page's end")
            for (let i = 18; i >= 0; --i) {
                keyClick(Qt.Key_Backtab, Qt.ShiftModifier)
                const button = findChild(column, "button" + i)
                tryVerify(() => inSight(button, flick), 1000, "Setting " + i + " is out of sight going back")
            }
            compare(flick.contentY, 0)
        }

        // A control already in sight leaves the view where it is.
        function test_aShownControlDoesNotMoveTheView() {
            const flick = scroll.contentItem
            flick.contentY = 100
            const button = findChild(column, "button5")
            verify(inSight(button, flick))
            button.forceActiveFocus(Qt.TabFocusReason)
            wait(20)
            compare(flick.contentY, 100)
        }

        function test_aListRowAtTheFoldComesIntoSight() {
            const row = findChild(list, "row5")
            verify(row, "the row is not made yet")
            verify(!inSight(row, list), "the row is already whole in sight")
            row.forceActiveFocus(Qt.TabFocusReason)
            tryVerify(() => inSight(row, list), 1000)
            // The margin for the ring: the row's bottom stands 16 above the view's.
            compare(Math.round(row.mapToItem(list, 0, row.height).y), list.height - 16)
        }

        // The inner view first, then the page around it.
        function test_nestedViewsBothMove() {
            page.contentY = 0
            sideways.contentX = 0
            const chip = findChild(sideways, "chip3")
            chip.forceActiveFocus(Qt.TabFocusReason)
            tryVerify(() => inSight(chip, sideways, "x") && inSight(chip, page), 1000,
                      "the chip is out of sight: " + sideways.contentX + ", " + page.contentY)
        }
    }
}
