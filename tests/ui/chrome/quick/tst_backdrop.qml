import QtQuick
import QtTest
import Vellumo.UI

// The window's backdrop: the content laid over it edge to edge as the window resizes, and
// its fill following the window's active state and the appearance.
Item {
    id: root
    width: 400
    height: 300

    ChromeBackdrop {
        id: backdrop
        width: 320
        height: 200
        Item {
            id: content
            // A content that leaves its middle unpainted, as a glass frame does.
            Rectangle { width: 40; height: parent.height; color: "#3366cc" }
        }
    }

    TestCase {
        name: "Backdrop"
        when: windowShown

        function init() {
            Theme.setInputs(false, false, false, false)
            backdrop.width = 320
            backdrop.height = 200
            backdrop.windowActive = true
        }

        function test_contentCoversTheBackdropAtEverySize_data() {
            return [{ tag: "least window", w: 900, h: 600 }, { tag: "odd size", w: 1441.5, h: 901.25 },
                    { tag: "empty", w: 0, h: 0 }, { tag: "small", w: 320, h: 200 }]
        }
        function test_contentCoversTheBackdropAtEverySize(data) {
            backdrop.width = data.w
            backdrop.height = data.h
            compare(content.x, 0)
            compare(content.y, 0)
            compare(content.width, data.w)
            compare(content.height, data.h)
        }

        function test_fillFollowsTheActiveStateAndTheAppearance_data() {
            return [
                { tag: "light, active", dark: false, active: true, role: "bgChrome" },
                { tag: "light, inactive", dark: false, active: false, role: "bgSunken" },
                { tag: "dark, active", dark: true, active: true, role: "bgChrome" },
                { tag: "dark, inactive", dark: true, active: false, role: "bgSunken" },
            ]
        }
        function test_fillFollowsTheActiveStateAndTheAppearance(data) {
            Theme.setInputs(data.dark, false, false, false)
            backdrop.windowActive = data.active
            waitForRendering(root)
            const image = grabImage(root)
            // Where the content paints nothing the fill shows, opaque; the content stays on top.
            const shown = image.pixel(200, 100)
            const expected = Theme.colors[data.role]
            fuzzyCompare(shown.r, expected.r, 0.01)
            fuzzyCompare(shown.g, expected.g, 0.01)
            fuzzyCompare(shown.b, expected.b, 0.01)
            compare(shown.a, 1)
            const covered = image.pixel(20, 100)
            fuzzyCompare(covered.b, 0.8, 0.01)
            image.save(screenshots.temporaryPath("backdrop-" + data.tag.replace(", ", "-")))
        }

        function test_theTwoLooksDiffer() {
            for (const dark of [false, true]) {
                Theme.setInputs(dark, false, false, false)
                backdrop.windowActive = true
                // A copy: a colour read from a property follows the property.
                const active = String(backdrop.color)
                backdrop.windowActive = false
                verify(!Qt.colorEqual(active, backdrop.color), "active and inactive fills are the same: " + active)
            }
        }
    }
}
