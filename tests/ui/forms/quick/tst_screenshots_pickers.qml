import QtQuick
import QtTest
import Vellumo.UI

// The pickers and the in-place field as drawn, compared with reference images in light and dark.
Rectangle {
    id: root
    width: 520
    height: 120
    color: Theme.colors.bgApp

    Column {
        x: 10
        y: 10
        spacing: 12
        Row {
            spacing: 12
            Segmented {
                accessibilityLabel: "View"
                items: [{ value: "summary", label: "Summary", icon: "alignLeft" },
                        { value: "transcript", label: "Transcript", icon: "messageSquareText", count: 12 }]
                selection: "transcript"
                minWidth: 240
            }
            Segmented {
                accessibilityLabel: "Version"
                size: "small"
                items: [{ value: 1, label: "Reviewed" }, { value: 2, label: "Original", isDisabled: true }]
                selection: 1
            }
        }
        Row {
            spacing: 12
            Select {
                accessibilityLabel: "Group"
                iconName: "filter"
                options: [{ value: "a", label: "All groups" }, { value: "b", label: "Engineering" }]
                selection: "a"
            }
            InlineTextField { width: 200; text: "Ship the beta on Friday"; placeholder: "Write something" }
        }
    }

    TestCase {
        name: "PickerScreenshots"
        when: windowShown

        function test_pickers_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }
        function test_pickers(data) {
            Theme.setInputs(data.dark, false, false, false)
            wait(300) // let colour transitions finish
            waitForRendering(root)
            const path = screenshots.temporaryPath("pickers-" + data.tag)
            grabImage(root).save(path)
            const problem = screenshots.compare("pickers-" + data.tag, path, 0.02)
            verify(problem === "", problem)
        }
    }
}
