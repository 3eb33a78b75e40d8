import QtQuick
import QtTest
import Vellumo.UI

// The recording components as drawn, in light and dark, with pinned clocks and levels.
Rectangle {
    id: root
    width: 460
    height: 330
    color: Theme.colors.bgApp

    readonly property var levels: [0.1, 0.3, 0.55, 0.8, 0.4, 0.2, 0.65, 0.9, 0.5, 0.3, 0.15, 0.45, 0.7, 0.35, 0.6,
        0.25, 0.85, 0.5, 0.3, 0.1, 0.4, 0.75, 0.55, 0.2, 0.6, 0.95, 0.45, 0.3, 0.5, 0.2]

    Column {
        x: 16
        y: 12
        spacing: 10
        Row {
            spacing: 12
            Waveform { width: 200; barHeight: 28; levels: root.levels; tone: "gradient"; progress: 0.6 }
            Waveform { width: 200; barHeight: 28; levels: root.levels; tone: "counter"; progress: 0.3 }
        }
        Row {
            spacing: 12
            Rectangle {
                width: 200; height: 40; radius: 8; color: Theme.colors.accent
                Waveform { anchors.centerIn: parent; width: 184; barHeight: 28; levels: root.levels; tone: "onHero"; progress: 1 }
            }
            LiveWaveform {
                width: 200; barHeight: 40; tone: "coral"; levels: root.levels; level: 0.7; partial: 0.4; barIndex: 30
                committedAtUptimeMs: 1000; clockOverrideMs: 1050
            }
        }
        Row {
            spacing: 16
            MicButton { size: 64; micState: "recording"; level: 0.6; average: 0.5 }
            MicButton { size: 64; micState: "idle" }
            Column {
                spacing: 12
                anchors.verticalCenter: parent.verticalCenter
                ListeningBars { level: 0.8; timeOverride: 3.3 }
                ListeningBars { size: "small"; level: 0; timeOverride: 1.7 }
                LiveBarSwitch { isOn: true }
            }
        }
        LiveSwitchRow { width: 380; isOn: false; unavailableReason: "" }
    }

    TestCase {
        name: "RecordingScreenshots"
        when: windowShown

        function test_recording_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }
        function test_recording(data) {
            Theme.setInputs(data.dark, false, false, false)
            wait(300)
            waitForRendering(root)
            const path = screenshots.temporaryPath("recording-" + data.tag)
            grabImage(root).save(path)
            const problem = screenshots.compare("recording-" + data.tag, path, 0.02)
            verify(problem === "", problem)
        }
    }
}
