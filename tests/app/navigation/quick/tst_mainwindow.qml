import QtQuick
import QtTest
import Vellumo.UI
import VellumoTest

// The main window's backdrop: the root view lies over it edge to edge at every size, and
// the side columns show its fill, which follows whether the window is active.
TestCase {
    name: "MainWindowBackdrop"
    when: windowShown

    property var window: null

    function findChild(item, name) {
        if (!item) return null
        if (item.objectName === name) return item
        const children = item.children || []
        for (let i = 0; i < children.length; ++i) {
            const found = findChild(children[i], name)
            if (found) return found
        }
        return null
    }

    function init() {
        Core.reset()
        const component = Qt.createComponent(Core.mainWindowUrl())
        compare(component.status, Component.Ready, component.errorString())
        window = component.createObject(null, { width: 1350, height: 840 })
        verify(window)
        window.show()
        tryVerify(() => window.rootView !== null, 5000)
    }
    function cleanup() {
        window.destroy()
        window = null
        Theme.setInputs(false, false, false, false)
    }

    function test_theRootViewCoversTheBackdropAtEverySize_data() {
        return [{ tag: "wide", w: 1350, h: 840 }, { tag: "narrow", w: 760, h: 560 }, { tag: "tall", w: 900, h: 1200 }]
    }
    function test_theRootViewCoversTheBackdropAtEverySize(data) {
        window.width = data.w
        window.height = data.h
        const backdrop = findChild(window.contentItem, "backdrop")
        verify(backdrop)
        tryCompare(backdrop, "width", data.w)
        compare(backdrop.height, data.h)
        const view = window.rootView
        const corner = view.mapToItem(backdrop, 0, 0)
        compare(corner.x, 0)
        compare(corner.y, 0)
        compare(view.width, backdrop.width)
        compare(view.height, backdrop.height)
    }

    // The frame is glass and the side columns on it flat chrome: an empty stretch of the
    // sidebar and of the rail is drawn in bgChrome, with the chrome's border along the edge
    // that faces the content, whether the window is active or not.
    function test_theSideColumnsAreFlatChrome_data() {
        return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
    }
    function test_theSideColumnsAreFlatChrome(data) {
        Theme.setInputs(data.dark, false, false, false)
        const backdrop = findChild(window.contentItem, "backdrop")
        const shell = findChild(window.contentItem, "appShell")
        verify(backdrop && shell)
        compare(shell.material, "glass")
        for (const name of ["sidebar", "rail"]) {
            const column = findChild(window.contentItem, name)
            verify(column, "no " + name)
            compare(column.material, "flat", name)
        }
        const sidebar = findChild(window.contentItem, "sidebar")
        const spot = sidebar.mapToItem(window.contentItem, sidebar.width / 2, sidebar.height * 0.6)
        for (const active of [true, false]) {
            backdrop.windowActive = active
            waitForRendering(window.contentItem)
            const seen = grabImage(window.contentItem).pixel(spot.x, spot.y)
            verify(Qt.colorEqual(seen, Theme.colors.bgChrome), "the sidebar shows " + seen + " against bgChrome "
                   + Theme.colors.bgChrome + (active ? "" : " with the window inactive"))
        }
        backdrop.windowActive = true
    }
}
