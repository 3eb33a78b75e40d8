import QtQuick
import QtTest
import Vellumo.UI

// The recorder's morph: a host swaps the recording pane for the bar and back, as the main
// window does when the live transcript comes on. Both forms are drawn at one frame that
// runs from the pane's surface to the bar's, and both clocks at one place, without a jump.
Rectangle {
    id: root
    width: 800
    height: 560
    color: Theme.colors.bgApp

    RecorderMorph { id: sharedMorph; anchors.fill: parent }

    RecordingPane {
        id: pane
        y: 24
        width: 672
        anchors.horizontalCenter: parent.horizontalCenter
        morph: sharedMorph
        opacity: sharedMorph.showsBar ? 0 : 1
        eyebrow: "Recording"
        title: "Design review"
        description: "Started by hand."
        elapsed: "12:04"
        offersLiveSwitch: true
    }
    RecordingBar {
        id: bar
        width: root.width
        morph: sharedMorph
        opacity: sharedMorph.showsBar ? 1 : 0
        eyebrow: "Recording"
        description: "Design review"
        elapsed: "12:04"
        offersLiveSwitch: true
    }
    RecordingBar { id: plainBar; y: 440; width: 600; elapsed: "0:42" }

    TestCase {
        name: "RecorderMorph"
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
        // Where an item is drawn, its own and its ancestors' transforms included.
        function drawnFrame(item) { return root.mapFromItem(item, 0, 0, item.width, item.height) }
        function drawnCentre(item) { return root.mapFromItem(item, item.width / 2, item.height / 2) }
        function lerp(a, b, t) { return a + (b - a) * t }
        function near(actual, expected, what) {
            verify(Math.abs(actual - expected) <= 0.5, what + ": " + actual + ", expected " + expected)
        }
        function nearFrame(actual, expected, what) {
            near(actual.x, expected.x, what + " x")
            near(actual.y, expected.y, what + " y")
            near(actual.width, expected.width, what + " width")
            near(actual.height, expected.height, what + " height")
        }
        function nearPoint(actual, expected, what) {
            near(actual.x, expected.x, what + " x")
            near(actual.y, expected.y, what + " y")
        }
        function lerpFrame(a, b, t) {
            return Qt.rect(lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.width, b.width, t), lerp(a.height, b.height, t))
        }

        property var surface: null
        property var paneClock: null
        property var barClock: null

        function initTestCase() {
            surface = findChild(pane, "recorder.surface")
            paneClock = findChild(pane, "recording.timer")
            barClock = findChild(bar, "recording.timer")
            verify(surface && paneClock && barClock)
        }

        // Runs the morph to its end, sampling what is drawn on the way.
        function run(toBar) {
            const samples = []
            sharedMorph.showsBar = toBar
            const end = toBar ? 1 : 0
            let shot = false
            for (let i = 0; i < 4000 && sharedMorph.progress !== end; ++i) {
                const t = sharedMorph.progress
                samples.push({ t: t, pane: drawnFrame(surface), bar: drawnFrame(bar),
                               paneClock: drawnCentre(paneClock), barClock: drawnCentre(barClock) })
                if (!shot && t > 0.3 && t < 0.7) {
                    // A frame from the middle, for a person to look at.
                    grabImage(root).save(screenshots.temporaryPath("recorder-morph-" + (toBar ? "to-bar" : "to-pane")))
                    shot = true
                }
                wait(20)
            }
            compare(sharedMorph.progress, end)
            return samples
        }

        function test_theSurfaceAndTheClockGlideBetweenTheForms() {
            // Long enough that a loaded machine still draws frames between the ends.
            sharedMorph.duration = 3000
            sharedMorph.showsBar = false
            tryCompare(sharedMorph, "progress", 0)
            waitForRendering(root)
            const paneRest = drawnFrame(surface)
            const paneClockRest = drawnCentre(paneClock)
            // Before the swap the bar is drawn where the pane is, so it starts there.
            nearFrame(drawnFrame(bar), paneRest, "the bar at the start")
            nearPoint(drawnCentre(barClock), paneClockRest, "the bar's clock at the start")

            const forth = run(true)
            waitForRendering(root)
            const barRest = drawnFrame(bar)
            const barClockRest = drawnCentre(barClock)
            nearFrame(drawnFrame(surface), barRest, "the pane at the end")
            nearPoint(drawnCentre(paneClock), barClockRest, "the pane's clock at the end")
            // The two forms are far apart, so the checks below see a real movement.
            verify(paneRest.height - barRest.height > 100, paneRest + " " + barRest)
            verify(Math.abs(paneClockRest.y - barClockRest.y) > 50, paneClockRest + " " + barClockRest)
            // The bar laid out without its morph: its frame is the one it was given.
            nearFrame(barRest, Qt.rect(0, 0, root.width, bar.height), "the bar at rest")

            let mid = 0
            let previous = 0
            for (const s of forth) {
                verify(s.t >= previous, "the morph went back from " + previous + " to " + s.t)
                previous = s.t
                if (s.t > 0.05 && s.t < 0.95) ++mid
                const shared = lerpFrame(paneRest, barRest, s.t)
                nearFrame(s.pane, shared, "the pane at " + s.t)
                nearFrame(s.bar, shared, "the bar at " + s.t)
                const clock = Qt.point(lerp(paneClockRest.x, barClockRest.x, s.t), lerp(paneClockRest.y, barClockRest.y, s.t))
                nearPoint(s.paneClock, clock, "the pane's clock at " + s.t)
                nearPoint(s.barClock, clock, "the bar's clock at " + s.t)
            }
            verify(forth.length > 0 && forth[0].t < 0.5, "the morph began past its middle: " + (forth.length ? forth[0].t : "none"))
            verify(mid > 0, "no frame between the pane and the bar was drawn")

            // And back: the same road the other way, ending where the pane rests.
            const back = run(false)
            waitForRendering(root)
            nearFrame(drawnFrame(surface), paneRest, "the pane back at rest")
            nearFrame(drawnFrame(bar), paneRest, "the bar back at the pane")
            for (const s of back) {
                const shared = lerpFrame(paneRest, barRest, s.t)
                nearFrame(s.pane, shared, "the pane on the way back at " + s.t)
                nearFrame(s.bar, shared, "the bar on the way back at " + s.t)
            }
        }

        function test_withoutAMorphNothingMoves() {
            nearFrame(drawnFrame(plainBar), Qt.rect(0, 440, 600, plainBar.height), "a bar without a morph")
            const clock = findChild(plainBar, "recording.timer")
            const laidOut = root.mapFromItem(clock.parent, clock.x + clock.width / 2, clock.y + clock.height / 2)
            nearPoint(drawnCentre(clock), laidOut, "its clock")
        }
    }
}
