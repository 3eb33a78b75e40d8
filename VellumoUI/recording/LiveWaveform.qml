import QtQuick
import Vellumo.UI

// The microphone's level tape while a recording runs; it scrolls only while shown and
// `running`, and stands still when motion is reduced. Decoration only.
LiveWaveformCanvas {
    id: waveform

    property real barHeight: 32

    implicitHeight: barHeight
    height: barHeight
    reduceMotion: Theme.reduceMotion
    counterColor: Theme.colors.counter
    accentColor: Theme.colors.accent
    heroStrongColor: Theme.colors.heroWaveStrong
    heroDeepColor: Theme.colors.heroWaveDeep
    unlitColor: Theme.colors.borderDefault
    Accessible.ignored: true
}
