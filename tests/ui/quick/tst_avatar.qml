import QtQuick
import QtTest
import Vellumo.UI

Item {
    id: root
    width: 200
    height: 100

    Component { id: avatarComponent; Avatar {} }

    TestCase {
        name: "Avatar"
        when: windowShown

        function init() { Theme.setInputs(false, false, false, false) }

        function test_showsInitialsOrAGlyph_data() {
            return [
                { tag: "name", name: "ada lovelace", icon: "", initials: "AL", glyph: false, ignored: false },
                { tag: "name and icon", name: "Mary Ann Smith", icon: "user", initials: "MA", glyph: false, ignored: false },
                { tag: "icon only", name: "", icon: "plus", initials: "", glyph: true, ignored: true },
                { tag: "spaces only", name: "   ", icon: "", initials: "", glyph: false, ignored: true },
            ]
        }
        function test_showsInitialsOrAGlyph(data) {
            const avatar = createTemporaryObject(avatarComponent, root, { name: data.name, iconName: data.icon, size: 36 })
            compare(avatar.initials, data.initials)
            compare(findChild(avatar, "initials").visible, data.initials.length > 0)
            compare(findChild(avatar, "glyph").visible, data.glyph)
            compare(avatar.Accessible.ignored, data.ignored)
            compare(avatar.Accessible.name, data.name)
            if (data.initials.length > 0)
                compare(findChild(avatar, "initials").font.pixelSize, Math.floor(36 * 0.34))
            if (data.glyph)
                compare(findChild(avatar, "glyph").width, 36 * 0.42)
        }

        function test_rings_data() {
            return [{ tag: "amber", ring: "amber", color: "highlight", width: 2 },
                    { tag: "coral", ring: "coral", color: "accent", width: 2 },
                    { tag: "counter", ring: "counter", color: "counter", width: 2 },
                    { tag: "none", ring: "none", color: "borderHairline", width: 1 }]
        }
        function test_rings(data) {
            const avatar = createTemporaryObject(avatarComponent, root, { name: "A B", ring: data.ring })
            const ring = findChild(avatar, "ring")
            compare(ring.border.color, Theme.colors[data.color])
            compare(ring.border.width, data.width)
            compare(findChild(avatar, "circle").color, Theme.colors.bgTint)
        }
    }
}
