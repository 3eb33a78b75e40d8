import QtQuick
import QtTest
import Vellumo.UI

// The brand marks, cards, section titles, tiles and the canvas, as drawn.
Rectangle {
    id: root
    width: 640
    height: 250
    color: Theme.colors.bgApp

    Row {
        x: 10
        y: 10
        spacing: 12
        Column {
            spacing: 8
            MenuBarMark { id: idleMark; markState: "idle" }
            MenuBarMark { id: recordingMark; markState: "recording"; elapsed: "3:04" }
            MenuBarMark { id: workingMark; markState: "working" }
            MenuBarMark { id: blockedMark; markState: "blocked"; elapsed: "3:04" }
            MenuBarMark { id: labelledMark; markState: "idle"; label: "Custom name"; isOpen: true }
        }
        Column {
            spacing: 8
            AppMark { size: 40 }
            AppMark { size: 20 }
            AppMarkGlyph { id: glyph; width: 28; height: 24; color: Theme.colors.textPrimary; wave: true }
        }
        Column {
            spacing: 8
            width: 150
            Card { id: surfaceCard; width: 150; tone: "surface"; shadow: "card"; Text { text: "Surface"; font: Theme.font("body"); color: Theme.colors.textPrimary } }
            Card { width: 150; tone: "amber"; Text { text: "Amber"; font: Theme.font("body"); color: Theme.colors.textPrimary } }
            Card { id: tintCard; width: 150; tone: "tint"; isDragging: true; Text { text: "Dragged tint"; font: Theme.font("body"); color: Theme.colors.textPrimary } }
            Card { width: 150; tone: "glass"; Text { text: "Glass"; font: Theme.font("body"); color: Theme.colors.textPrimary } }
        }
        Column {
            spacing: 0
            width: 180
            SectionTitle { id: plainRuled; width: 180; title: "Summary"; look: "ruled" }
            SectionTitle { id: stickyCaps; width: 180; title: "today"; look: "caps"; isSticky: true }
            SectionTitle { id: stickyRuled; width: 180; title: "Earlier"; look: "ruled"; isSticky: true; horizontalInset: 24; titleInset: 12 }
        }
        Column {
            spacing: 8
            CategoryTile { iconName: "users"; label: "People"; count: 12; isActive: true }
            CategoryTile { iconName: "layers"; label: "Groups"; count: 3 }
        }
    }

    TestCase {
        name: "Marks"
        when: windowShown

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

        function test_markNamesAndLooks() {
            compare(idleMark.Accessible.name, Chrome.markName("idle", undefined))
            compare(recordingMark.Accessible.name, Chrome.markName("recording", "3:04"))
            compare(blockedMark.Accessible.name, Chrome.markName("blocked", undefined))
            compare(labelledMark.Accessible.name, "Custom name")
            compare(blockedMark.opacity, 0.6)
            compare(idleMark.opacity, 1)
        }

        function test_waveStandsStillUnderReducedMotion() {
            Theme.setInputs(false, false, false, true)
            compare(glyph.waving, false)
            compare(glyph.alphas, [0.5, 1.0, 0.5])
            Theme.setInputs(false, false, false, false)
            verify(glyph.waving)
            // A copy: a list property read from QML follows the property.
            const first = JSON.stringify(glyph.alphas)
            tryVerify(() => JSON.stringify(glyph.alphas) !== first, 2000)
            glyph.wave = false
            compare(glyph.alphas, [0.5, 1.0, 0.5])
            glyph.wave = true
        }

        function test_cardsAndTitles() {
            compare(tintCard.scale, 1.02)
            compare(findChild(surfaceCard, "border").border.width, 1)
            compare(findChild(tintCard, "border").border.width, 0)
            // A sticky caps title: 24 above, 4 below, 12 at the sides, text upper-cased.
            compare(stickyCaps.topInset, 24)
            compare(stickyCaps.bottomInset, 4)
            compare(stickyCaps.sideInset, 12)
            compare(stickyRuled.bottomInset, 0)
            compare(stickyRuled.sideInset, 24)
            compare(plainRuled.topInset, 0)
            compare(plainRuled.sideInset, 0)
            verify(findChild(plainRuled, "rule").visible)
            verify(!findChild(stickyCaps, "rule").visible)
        }

        function test_screenshots_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }
        function test_screenshots(data) {
            Theme.setInputs(data.dark, false, false, true)
            wait(300)
            waitForRendering(root)
            const path = screenshots.temporaryPath("marks-" + data.tag)
            grabImage(root).save(path)
            const problem = screenshots.compare("marks-" + data.tag, path, 0.03)
            verify(problem === "", problem)
            Theme.setInputs(false, false, false, false)
        }
    }
}
