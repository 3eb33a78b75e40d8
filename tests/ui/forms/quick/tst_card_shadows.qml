import QtQuick
import QtTest
import Vellumo.UI

// The cards that cast the theme's tile shadow: the shadow takes the elevation of the
// appearance in force and lies outside any clip of the card, so a shadow the theme gives
// is drawn whole.
Item {
    id: root
    width: 520
    height: 900

    Column {
        x: 20
        y: 20
        spacing: 24
        ChoiceCard { id: choiceCard; width: 460; iconName: "laptop"; title: "On this computer"; description: "Private and free." }
        HelperToolChoice {
            id: toolChoice
            width: 460
            rows: [{ id: "claude", name: "Claude", description: "Uses your Claude account", isReady: true, isMuted: false }]
        }
        AudioSample { id: sample; width: 460; text: "We ship on Friday."; meeting: "Design review"; duration: "0:07" }
        HelperBridge {
            id: helperBridge
            width: 460
            presentation: ({ title: "Vellumo Helper is not installed", text: "It connects Vellumo to your AI tools.", actionTitle: "Download", action: "getHelper" })
            tools: ["Claude", "Codex", "Copilot"]
        }
    }

    TestCase {
        name: "CardShadows"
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

        function cleanup() { Theme.setInputs(false, false, false, false) }

        function test_tileShadow_data() {
            const cards = [{ name: "choice card", card: choiceCard }, { name: "tool choice", card: toolChoice },
                           { name: "voice sample", card: sample }, { name: "Helper picture", card: helperBridge }]
            const rows = []
            for (const c of cards) {
                rows.push({ tag: c.name + ", light", card: c.card, dark: false })
                rows.push({ tag: c.name + ", dark", card: c.card, dark: true })
            }
            return rows
        }
        function test_tileShadow(data) {
            Theme.setInputs(data.dark, false, false, false)
            const shadow = findChild(data.card, "shadow")
            verify(shadow, "the card has no shadow")
            const tile = Theme.elevation.tile
            compare(shadow.spec.radius, tile.radius)
            compare(shadow.spec.x, tile.x)
            compare(shadow.spec.y, tile.y)
            verify(Qt.colorEqual(shadow.spec.color, tile.color), shadow.spec.color + " against " + tile.color)
            compare(shadow.width, data.card.width)
            compare(shadow.height, data.card.height)
            compare(shadow.cornerRadius, data.card.radius)
            // Nothing between the shadow and the card clips it.
            for (let item = shadow.parent; item && item !== data.card.parent; item = item.parent)
                verify(!item.clip, "the shadow lies inside a clipping " + item)
        }
    }
}
