import QtQuick
import QtTest
import QtQuick.Controls.Basic
import Vellumo.UI

Item {
    id: root
    width: 400
    height: 200

    Component {
        id: buttonComponent
        ActionButton { text: "Save" }
    }
    SignalSpy { id: clicks; signalName: "clicked" }

    TestCase {
        name: "ActionButton"
        when: windowShown

        function init() {
            Theme.setInputs(false, false, false, false)
        }

        function make(properties) {
            const button = createTemporaryObject(buttonComponent, root, properties)
            verify(button)
            clicks.clear()
            clicks.target = button
            return button
        }

        function child(item, name) {
            return findChild(item, name)
        }

        function test_sizes_data() {
            return [
                { tag: "small", size: "small", minHeight: 26, glyph: 13, font: 11 },
                { tag: "medium", size: "medium", minHeight: 32, glyph: 15, font: 13 },
                { tag: "large", size: "large", minHeight: 38, glyph: 17, font: 13 },
            ]
        }
        function test_sizes(data) {
            const button = make({ size: data.size, iconName: "mic", trailingIconName: "chevronDown" })
            verify(button.height >= data.minHeight, "height " + button.height)
            compare(child(button, "leadingIcon").width, data.glyph)
            compare(child(button, "trailingIcon").width, data.glyph)
            compare(child(button, "label").font.pixelSize, data.font)
            // Not full width: as wide as its padded content.
            verify(button.width < root.width)
        }

        function test_looks_data() {
            const c = Theme.colors
            return [
                { tag: "primary", variant: "primary", fg: "textOnAccent", fill: "accent" },
                { tag: "hero", variant: "hero", fg: "heroOn", fill: "heroFill" },
                { tag: "amber", variant: "amber", fg: "textOnAmber", fill: "highlight" },
                { tag: "secondary", variant: "secondary", fg: "textPrimary", fill: "bgSurface", border: "borderHairline" },
                { tag: "destructive", variant: "destructive", fg: "statusFailed", fill: "bgSurface", border: "borderHairline" },
                { tag: "ghost", variant: "ghost", fg: "textSecondary" },
            ]
        }
        function test_looks(data) {
            const button = make({ variant: data.variant })
            const fill = child(button, "fill")
            compare(child(button, "label").color, Theme.colors[data.fg])
            if (data.fill)
                compare(fill.color, Theme.colors[data.fill])
            else
                compare(fill.color.a, 0)
            if (data.border)
                compare(fill.border.color, Theme.colors[data.border])
            else
                compare(fill.border.color.a, 0)
        }

        function test_hoverLiftsAndChangesTheSecondaryShadow() {
            const button = make({ variant: "secondary" })
            compare(button.shadow, Theme.elevation.tile)
            mouseMove(button, button.width / 2, button.height / 2)
            tryCompare(button, "hovered", true)
            compare(button.shadow, Theme.elevation.card)
            verify(button.lifted)
            mouseMove(root, root.width - 1, root.height - 1)
            tryCompare(button, "hovered", false)
            verify(!button.lifted)
        }

        function test_pressShrinksAndClickRunsTheAction() {
            const button = make({})
            mousePress(button, button.width / 2, button.height / 2)
            compare(button.pressed, true)
            mouseRelease(button, button.width / 2, button.height / 2)
            compare(clicks.count, 1)
        }

        function test_disabledIsFadedInertWithoutShadowAndShowsItsReason() {
            const button = make({ variant: "secondary", isDisabled: true, disabledReason: "Nothing to save" })
            compare(button.opacity, 0.42)
            compare(button.shadow.radius, 0)
            mouseClick(button)
            compare(clicks.count, 0)
            mouseMove(button, button.width / 2, button.height / 2)
            verify(!button.lifted)
            compare(button.Accessible.description, "Nothing to save")
            // A reason on an enabled button is still its hint.
            const enabled = make({ disabledReason: "Saved already" })
            compare(enabled.Accessible.description, "Saved already")
            mouseMove(enabled, enabled.width / 2, enabled.height / 2)
            tryCompare(enabled.ToolTip, "visible", true)
        }

        function test_busyShowsTheSpinnerInPlaceOfTheLeadingGlyph() {
            const button = make({ iconName: "mic", trailingIconName: "chevronDown", isBusy: true })
            verify(child(button, "spinner").visible)
            verify(!child(button, "leadingIcon").visible)
            verify(child(button, "trailingIcon").visible)
            verify(child(button, "label").visible)
            // Busy alone still takes presses.
            mouseClick(button)
            compare(clicks.count, 1)
        }

        function test_keyboard() {
            const button = make({})
            button.forceActiveFocus()
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Space)
            compare(clicks.count, 2)
            button.isDisabled = true
            keyClick(Qt.Key_Return)
            compare(clicks.count, 2)
        }

        function test_fullWidthFillsItsContainer() {
            const button = make({ isFullWidth: true })
            compare(button.width, root.width)
        }

        function test_reducedMotionChangesOnlyTheTiming() {
            Theme.setInputs(false, false, false, true)
            compare(Theme.motion.instant.duration, 140)
            verify(Theme.motion.instant.linear)
            Theme.setInputs(false, false, false, false)
            compare(Theme.motion.instant.duration, 60)
            compare(Theme.motion.fast.duration, 100)
            compare(Theme.motion.pressScale, 0.98)
        }
    }
}
