import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Vellumo.UI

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

    TestCase {
        name: "AnchoredPopover"
        when: windowShown

        function cleanup() { popover.shown = false; tryCompare(popover, "visible", false) }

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
    }
}
