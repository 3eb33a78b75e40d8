import QtQuick
import QtTest
import Vellumo.UI

// The window's side columns: each material's backdrop and its two edge lines in light and
// dark, with transparency reduced and with increased contrast, and the lines' sides in a
// left-to-right and a right-to-left layout.
Item {
    id: root
    width: 600
    height: 300

    Component {
        id: sidebar
        Sidebar { height: 300; Rectangle { width: 40; height: 20; color: "transparent" } }
    }
    Component {
        id: rail
        Rail { x: 300; height: 300 }
    }

    TestCase {
        name: "ChromeColumns"
        when: windowShown

        function init() { Theme.setInputs(false, false, false, false) }
        function cleanupTestCase() { Theme.setInputs(false, false, false, false) }

        function sameColor(actual, expected, what) {
            const channels = ["r", "g", "b", "a"]
            for (const c of channels)
                verify(Math.abs(actual[c] - expected[c]) <= 1 / 255 + 1e-6,
                       what + ": " + actual + " where " + expected + " was expected (" + c + ")")
        }
        function standardBorderStrong(dark) {
            Theme.setInputs(dark, false, false, false)
            return Qt.rgba(Theme.colors.borderStrong.r, Theme.colors.borderStrong.g, Theme.colors.borderStrong.b,
                           Theme.colors.borderStrong.a)
        }

        // The colours a column paints, from the numbers of its design: fill, wash, rim, edge.
        function test_colours_data() {
            const white = (a) => Qt.rgba(1, 1, 1, a)
            const black = (a) => Qt.rgba(0, 0, 0, a)
            const graphite = (a) => Qt.rgba(38 / 255, 38 / 255, 40 / 255, a)
            const amber = (a) => Qt.rgba(1, 209 / 255, 102 / 255, a)
            return [
                { tag: "glass light", dark: false, contrast: false, reduce: false,
                  fill: white(0.77), wash: amber(0.16), rim: white(0.45), edge: black(0.09) },
                { tag: "glass dark", dark: true, contrast: false, reduce: false,
                  fill: graphite(0.72), wash: amber(0.07), rim: white(0.12), edge: black(0.5) },
                { tag: "glass light, less transparency", dark: false, contrast: false, reduce: true,
                  fill: white(1), wash: amber(0.16), rim: white(0.45), edge: black(0.09) },
                { tag: "glass dark, less transparency", dark: true, contrast: false, reduce: true,
                  fill: graphite(1), wash: amber(0.07), rim: white(0.12), edge: black(0.5) },
                { tag: "glass light, more contrast", dark: false, contrast: true, reduce: false,
                  fill: white(1), wash: amber(0.16), rim: white(0.45), edge: "standard" },
                { tag: "glass dark, more contrast", dark: true, contrast: true, reduce: false,
                  fill: graphite(1), wash: amber(0.07), rim: white(0.12), edge: "standard" },
            ]
        }
        function test_colours(data) {
            const edge = data.edge === "standard" ? standardBorderStrong(data.dark) : data.edge
            Theme.setInputs(data.dark, data.contrast, data.reduce, false)
            for (const column of [createTemporaryObject(sidebar, root), createTemporaryObject(rail, root)]) {
                sameColor(findChild(column, "backdrop").color, data.fill, "fill")
                verify(findChild(column, "wash").visible)
                sameColor(findChild(column, "wash").color, data.wash, "wash")
                sameColor(findChild(column, "rim").color, data.rim, "rim")
                sameColor(findChild(column, "edge").color, edge, "edge")
            }
        }

        function test_flatColumns_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }, { tag: "more contrast", dark: false, contrast: true }]
        }
        function test_flatColumns(data) {
            Theme.setInputs(data.dark, data.contrast === true, false, false)
            const column = createTemporaryObject(sidebar, root, { material: "flat" })
            compare(findChild(column, "backdrop").color, Theme.colors.bgChrome)
            verify(!findChild(column, "wash").visible)
            compare(findChild(column, "rim").color.a, 0, "a flat column draws no rim")
            compare(findChild(column, "edge").color, Theme.colors.borderChrome)
        }

        // The edge line faces the content: the sidebar's on its right and the rail's on its
        // left from left to right, the other way round from right to left.
        function test_linesFollowTheLayoutDirection_data() {
            return [
                { tag: "sidebar", component: sidebar, width: 220, mirrored: false, edgeOnRight: true },
                { tag: "sidebar, right to left", component: sidebar, width: 220, mirrored: true, edgeOnRight: false },
                { tag: "rail", component: rail, width: 230, mirrored: false, edgeOnRight: false },
                { tag: "rail, right to left", component: rail, width: 230, mirrored: true, edgeOnRight: true },
            ]
        }
        function test_linesFollowTheLayoutDirection(data) {
            const column = createTemporaryObject(data.component, root)
            column.LayoutMirroring.enabled = data.mirrored
            compare(column.width, data.width)
            const edge = findChild(column, "edge")
            const rim = findChild(column, "rim")
            compare(edge.width, 1)
            compare(rim.width, 1)
            compare(edge.height, column.height)
            compare(edge.x, data.edgeOnRight ? data.width - 1 : 0)
            compare(rim.x, data.edgeOnRight ? 0 : data.width - 1)
        }
    }
}
