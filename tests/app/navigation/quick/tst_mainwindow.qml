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

    function test_theSidebarShowsTheBackdropsFill_data() {
        return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
    }
    function test_theSidebarShowsTheBackdropsFill(data) {
        Theme.setInputs(data.dark, false, false, false)
        const backdrop = findChild(window.contentItem, "backdrop")
        const sidebar = findChild(window.contentItem, "sidebar")
        verify(backdrop && sidebar)
        // An empty stretch of the sidebar, between its destinations and the record button: the
        // sidebar's glass lies over the backdrop there, so the backdrop's change shows through.
        const spot = sidebar.mapToItem(window.contentItem, sidebar.width / 2, sidebar.height * 0.6)
        const seen = {}
        for (const state of [{ active: true, role: "bgChrome" }, { active: false, role: "bgSunken" }]) {
            backdrop.windowActive = state.active
            verify(Qt.colorEqual(backdrop.color, Theme.colors[state.role]), backdrop.color + " against " + Theme.colors[state.role])
            waitForRendering(window.contentItem)
            seen[state.role] = String(grabImage(window.contentItem).pixel(spot.x, spot.y))
        }
        verify(seen.bgChrome !== seen.bgSunken, "the sidebar shows " + seen.bgChrome + " whether the window is active or not")
    }
}
