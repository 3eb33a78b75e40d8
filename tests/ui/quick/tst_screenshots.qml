import QtQuick
import QtTest
import Vellumo.UI

// The controls as drawn, compared with reference images in light and dark.
Rectangle {
    id: root
    width: 520
    height: 130
    color: Theme.colors.bgApp

    Column {
        id: sheet
        x: 10
        y: 10
        spacing: 12
        Row {
            spacing: 10
            ActionButton { variant: "primary"; text: "Start"; iconName: "mic" }
            ActionButton { variant: "secondary"; text: "Export"; trailingIconName: "chevronDown" }
            ActionButton { variant: "ghost"; size: "small"; text: "Skip" }
            ActionButton { variant: "destructive"; text: "Delete"; iconName: "trash" }
            ActionButton { variant: "amber"; size: "large"; text: "Name" }
        }
        Row {
            spacing: 10
            IconButton { iconName: "play"; label: "Play"; variant: "filled"; tone: "accent"; shape: "circle" }
            IconButton { iconName: "pencil"; label: "Edit"; variant: "card" }
            IconButton { iconName: "x"; label: "Close"; variant: "outline"; tone: "danger"; size: "small" }
            IconButton { iconName: "search"; label: "Search"; isActive: true }
            IconButton { iconName: "triangleAlert"; label: "Warning"; tone: "amber"; size: "large" }
            ActionButton { variant: "secondary"; text: "Disabled"; isDisabled: true }
        }
    }

    TestCase {
        name: "Screenshots"
        when: windowShown

        function test_controls_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }
        function test_controls(data) {
            Theme.setInputs(data.dark, false, false, false)
            wait(300) // let colour transitions finish
            waitForRendering(root)
            const path = screenshots.temporaryPath("controls-" + data.tag)
            grabImage(root).save(path)
            const problem = screenshots.compare("controls-" + data.tag, path, 0.02)
            verify(problem === "", problem)
        }
    }
}
