import QtQuick
import QtTest
import Vellumo.UI

// The Helper installer's backdrop as drawn: it is the same in light and dark.
Item {
    id: root
    width: 640
    height: 400

    HelperInstallerBackground { id: backdrop }

    TestCase {
        name: "Installer"
        when: windowShown

        function test_backdrop() {
            compare(backdrop.width, 640)
            compare(backdrop.height, 400)
            waitForRendering(root)
            const image = grabImage(root)
            // The arrow's middle bows 10 points above the slots' line, in orange; below it
            // only the warm gradient shows.
            const arrow = image.pixel(320, 180)
            verify(arrow.r > arrow.g + 0.3, arrow)
            const beneath = image.pixel(320, 190)
            verify(beneath.r - beneath.g < 0.1, beneath)
            const path = screenshots.temporaryPath("installer")
            image.save(path)
            const problem = screenshots.compare("installer", path, 0.02)
            verify(problem === "", problem)
        }
    }
}
