import QtQuick
import QtQuick.Controls.Basic
import QtTest
import Vellumo.UI

Item {
    id: root
    width: 600
    height: 200

    Component {
        id: segmentedComponent
        Segmented {
            accessibilityLabel: "View"
            items: [{ value: "summary", label: "Summary", icon: "alignLeft" },
                    { value: "transcript", label: "Transcript", icon: "messageSquareText", count: 1234 }]
            selection: "summary"
        }
    }
    SignalSpy { id: activations; signalName: "activated" }

    TestCase {
        name: "Segmented"
        when: windowShown

        function init() { Theme.setInputs(false, false, false, false) }
        function make(properties) {
            const control = createTemporaryObject(segmentedComponent, root, properties)
            activations.clear(); activations.target = control
            waitForRendering(control)
            return control
        }
        function segment(control, i) { return findChild(control, "segment" + i) }

        function test_equalSegmentsFillTheMinimumWidth_data() {
            return [{ tag: "two", items: [{ value: 1, label: "A" }, { value: 2, label: "B" }], width: 166 },
                    { tag: "three", items: [{ value: 1, label: "A" }, { value: 2, label: "B" }, { value: 3, label: "C" }], width: 110 }]
        }
        function test_equalSegmentsFillTheMinimumWidth(data) {
            const control = make({ items: data.items, minWidth: 340, selection: 1 })
            compare(control.implicitWidth, 340)
            compare(findChild(control, "track").width, 340)
            for (let i = 0; i < data.items.length; ++i)
                compare(segment(control, i).width, data.width)
        }

        function test_withAMinimumTheWidestContentWinsThenLabelsShrink() {
            const longLabel = "A label much longer than its share of the track"
            const control = make({ items: [{ value: 1, label: "A", icon: "play" }, { value: 2, label: longLabel, icon: "pause" }],
                                   minWidth: 200, selection: 1 })
            verify(segment(control, 0).width > 97)
            compare(segment(control, 0).width, segment(control, 1).width)
            compare(control.layoutIndex, 0)
            control.width = 150
            compare(control.layoutIndex, 1)
            compare(findChild(control, "track").width, 150)
            verify(findChild(segment(control, 1), "glyph").visible)
            verify(findChild(segment(control, 1), "label").truncated)
        }

        function test_withoutAMinimumGlyphsGoFirstThenLabelsAreCut() {
            const control = make({})
            const full = control.implicitWidth
            compare(control.layoutIndex, 0)
            verify(findChild(segment(control, 0), "glyph").visible)
            control.width = full - 1
            compare(control.layoutIndex, 1)
            verify(!findChild(segment(control, 0), "glyph").visible)
            compare(findChild(control, "track").width, control.idealWidths[1])
            control.width = 120
            compare(control.layoutIndex, 2)
            compare(findChild(control, "track").width, 120)
            verify(findChild(segment(control, 1), "badge").visible)
            verify(findChild(segment(control, 1), "label").truncated)
        }

        function test_sizes_data() {
            return [{ tag: "small", size: "small", segment: 24, track: 30, glyph: 12 },
                    { tag: "medium", size: "medium", segment: 30, track: 36, glyph: 14 }]
        }
        function test_sizes(data) {
            const control = make({ size: data.size })
            compare(segment(control, 0).height, data.segment)
            compare(findChild(control, "track").height, data.track)
            compare(findChild(segment(control, 0), "glyph").width, data.glyph)
        }

        function test_choosingMovesTheThumbAndColours() {
            const control = make({})
            const thumb = findChild(control, "thumb")
            // Drawn behind the chosen segment from the first frame.
            verify(thumb.visible)
            compare(thumb.width, segment(control, 0).width)
            compare(thumb.x, 3)
            compare(segment(control, 0).foreground, Theme.colors.textPrimary)
            compare(segment(control, 1).foreground, Theme.colors.textSecondary)
            compare(findChild(segment(control, 1), "badge").color, Theme.colors.bgActive)
            compare(findChild(segment(control, 1), "badgeText").color, Theme.colors.textSecondary)
            compare(findChild(control, "thumbFill").color, Theme.colors.bgSurface)
            mouseClick(segment(control, 1))
            compare(control.selection, "transcript")
            compare(activations.count, 1)
            compare(activations.signalArguments[0][0], "transcript")
            tryCompare(thumb, "x", segment(control, 1).x + 3)
            compare(thumb.width, segment(control, 1).width)
            compare(findChild(segment(control, 1), "badge").color, Theme.colors.highlight)
            compare(findChild(segment(control, 1), "badgeText").color, Theme.colors.textOnAmber)
            // A value set from outside moves the thumb the same way.
            control.selection = "summary"
            tryCompare(thumb, "x", 3)
            control.selection = "nothing"
            verify(!thumb.visible)
        }

        function test_disabledSegmentsAndTheirReasons() {
            const control = make({ items: [{ value: 1, label: "One" },
                                           { value: 2, label: "Two", isDisabled: true, disabledReason: "Not yet" },
                                           { value: 3, label: "Three", disabledReason: "Careful" }], selection: 1 })
            compare(segment(control, 1).opacity, 0.42)
            mouseClick(segment(control, 1))
            compare(control.selection, 1)
            compare(activations.count, 0)
            compare(segment(control, 1).Accessible.description, "Not yet")
            compare(segment(control, 2).Accessible.description, "Careful")
            compare(segment(control, 0).Accessible.description, "")
            mouseMove(segment(control, 2))
            tryCompare(segment(control, 2).ToolTip, "visible", true)
            compare(segment(control, 2).ToolTip.text, "Careful")
            mouseMove(segment(control, 0))
            tryCompare(segment(control, 0).ToolTip, "visible", true)
            compare(segment(control, 0).ToolTip.text, "One")
        }

        function test_countsAreGroupedAndAnnounced() {
            const control = make({ items: [{ value: 1, label: "None", count: 0 }, { value: 2, label: "Many", count: 1234 },
                                           { value: 3, label: "Plain" }], selection: 1 })
            compare(findChild(segment(control, 0), "badgeText").text, "0")
            compare(findChild(segment(control, 1), "badgeText").text, Number(1234).toLocaleString(Qt.locale(), "f", 0))
            verify(!findChild(segment(control, 2), "badge").visible)
            compare(segment(control, 2).Accessible.name, "Plain")
            compare(segment(control, 1).Accessible.name, Copy.labelCount("Many", 1234))
            verify(findChild(segment(control, 0), "badge").width >= 16)
        }

        function test_anEmptyListDrawsAnEmptyTrack() {
            const control = make({ items: [] })
            compare(findChild(control, "track").width, 6)
            verify(!findChild(control, "thumb").visible)
        }
    }
}
