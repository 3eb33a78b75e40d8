import QtQuick
import QtTest
import Vellumo.UI

Item {
    id: root
    width: 200
    height: 200

    Component { id: iconComponent; Icon { name: "users" } }

    TestCase {
        name: "Theme"
        when: windowShown

        function test_followsTheInputs_data() {
            return [
                { tag: "light", dark: false, contrast: false, transparency: false, text: "#333333", secondary: "#828282", glass: 0.5 },
                { tag: "dark", dark: true, contrast: false, transparency: false, text: "#f2f2f2", secondary: "#b0b0b0", glass: 0.5 },
                { tag: "contrast", dark: false, contrast: true, transparency: false, text: "#333333", secondary: "#4f4f4f", glass: 1 },
                { tag: "solid", dark: false, contrast: false, transparency: true, text: "#333333", secondary: "#828282", glass: 1 },
            ]
        }
        function test_followsTheInputs(data) {
            Theme.setInputs(data.dark, data.contrast, data.transparency, false)
            compare(String(Theme.colors.textPrimary), data.text)
            compare(String(Theme.colors.textSecondary), data.secondary)
            compare(Theme.glassLevel, data.glass)
            compare(Theme.appearance, data.dark ? "dark" : "light")
        }

        function test_glassIsAlwaysDrawnSolid() {
            Theme.setInputs(true, false, false, false)
            compare(String(Theme.glass.chrome), "#262628")
            Theme.setInputs(false, false, false, false)
            compare(String(Theme.glass.popover), "#ffffff")
        }

        function test_theBundledFacesRegister() {
            verify(Theme.fontsRegistered)
            compare(Theme.font("title").family, "Poppins SemiBold")
            compare(Theme.font("mono").family, "Roboto Mono")
            compare(Theme.font("eyebrow").capitalization, Font.AllUppercase)
            compare(Theme.font("caption").pixelSize, 11)
        }

        function test_glyphs() {
            const icon = createTemporaryObject(iconComponent, root, { size: 16 })
            compare(icon.width, 12) // users draws at 0.75
            tryCompare(icon, "status", Image.Ready)
            icon.name = "circleDot"
            icon.size = 20
            compare(icon.width, 17)
            verify(Theme.glyphMirrors("chevronRight"))
            verify(Theme.glyphMirrors("arrowLeft"))
            verify(!Theme.glyphMirrors("chevronDown"))
            verify(!Theme.glyphMirrors("send"))
            verify(Theme.isGlyph("calendarSeven"))
            verify(!Theme.isGlyph("7.calendar"))
            icon.color = "#12ab34"
            compare(String(icon.source), "image://vellumo-icon/circleDot/#12ab34")
            icon.color = Qt.rgba(1, 0, 0, 0.5)
            compare(String(icon.source), "image://vellumo-icon/circleDot/#80ff0000")
            tryCompare(icon, "status", Image.Ready)
            icon.name = "notAGlyph"
            compare(String(icon.source), "")
        }

        function test_aGlyphIsTintedInItsColour() {
            const icon = createTemporaryObject(iconComponent, root, { name: "square", size: 24, color: "#ff0000" })
            tryCompare(icon, "status", Image.Ready)
            const image = grabImage(icon)
            // The filled stop square: its centre is the tint; outside the shape the background shows.
            compare(String(image.pixel(12, 12)), "#ff0000")
            verify(String(image.pixel(0, 0)) !== "#ff0000")
        }
    }
}
