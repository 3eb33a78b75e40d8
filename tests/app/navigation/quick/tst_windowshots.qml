import QtQuick
import QtTest
import Vellumo.UI
import VellumoTest

// The whole window as it opens, light and dark: an empty archive, a recording, running work.
// The pictures are written beside the test for a person to look at.
TestCase {
    name: "WindowShots"
    when: windowShown

    function shoot(name) {
        const component = Qt.createComponent(Core.mainWindowUrl())
        compare(component.status, Component.Ready, component.errorString())
        const window = component.createObject(null, { width: 1350, height: 840 })
        verify(window)
        window.show()
        tryVerify(() => window.rootView !== null, 5000)
        waitForRendering(window.contentItem)
        let saved = undefined
        verify(window.contentItem.grabToImage(result => { saved = result.saveToFile(Core.screenshotPath(name)) }))
        tryVerify(() => saved !== undefined)
        verify(saved)
        window.destroy()
    }

    function test_window_data() {
        return [
            { tag: "light", dark: false },
            { tag: "dark", dark: true },
        ]
    }
    function test_window(data) {
        Theme.setInputs(data.dark, false, false, false)
        Core.reset()
        shoot("window-empty-" + data.tag)
        Core.record(false)
        shoot("window-recording-" + data.tag)
        Core.reset()
        Core.runJobs(true)
        Core.setUnnamedVoices(2)
        shoot("window-job-" + data.tag)
        Core.reset()
        Theme.setInputs(false, false, false, false)
    }
}
