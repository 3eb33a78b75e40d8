import QtQuick
import QtTest
import Vellumo.UI

Item {
    id: root
    width: 400
    height: 300

    Component { id: machineComponent; MachineOutput { text: "Written" } }
    Component {
        id: revealComponent
        Row {
            property alias reveal: reveal
            Text { id: before; text: "Row" }
            RevealedOnHover { id: reveal; Rectangle { width: 40; height: 20; color: "red" } }
            Text { id: after; objectName: "after"; text: "End" }
        }
    }
    Component {
        id: shimmerComponent
        Shimmer { Rectangle { width: 200; height: 20; color: "grey" } }
    }

    TestCase {
        name: "Modifiers"
        when: windowShown

        function init() { Theme.setInputs(false, false, false, false) }

        function test_machineOutput() {
            const text = createTemporaryObject(machineComponent, root, { description: "" })
            compare(text.color, Theme.colors.machineInk)
            compare(text.Accessible.description, "")
            text.description = "Written by a model on this computer"
            compare(text.Accessible.description, "Written by a model on this computer")
            Theme.setInputs(true, false, false, false)
            compare(text.color, Theme.colors.machineInk)
        }

        function test_revealedOnHoverKeepsItsPlace() {
            const row = createTemporaryObject(revealComponent, root)
            const after = findChild(row, "after")
            const x = after.x
            compare(row.reveal.width, 40)
            compare(row.reveal.opacity, 0)
            row.reveal.isRevealed = true
            tryCompare(row.reveal, "opacity", 1)
            compare(after.x, x)
        }

        function test_shimmerSweepsUnlessReducedMotion() {
            const shimmer = createTemporaryObject(shimmerComponent, root, { isActive: true })
            const masked = findChild(shimmer, "masked")
            const content = findChild(shimmer, "content")
            compare(shimmer.width, 200)
            compare(shimmer.bandWidth, 70)
            verify(shimmer.sweeps)
            // These tests draw with Qt Quick's software renderer, which has no shaders: the
            // masked sweep stays hidden and the content itself breathes.
            verify(!shimmer.masks)
            verify(!masked.visible)
            verify(content.visible)
            tryVerify(() => shimmer.phase > 0.1 && shimmer.phase < 0.9)
            compare(shimmer.bandOffset, shimmer.phase * 270 - 70)
            verify(content.opacity > 0.55 && content.opacity <= 1)
            compare(content.opacity, 0.55 + 0.45 * Math.sin(Math.PI * shimmer.phase))
            Theme.setInputs(false, false, false, true)
            verify(!shimmer.sweeps)
            verify(!masked.visible)
            verify(content.visible)
            compare(content.opacity, 1)
            compare(shimmer.phase, 0)
            Theme.setInputs(false, false, false, false)
            shimmer.isActive = false
            verify(!shimmer.sweeps)
        }
    }
}
