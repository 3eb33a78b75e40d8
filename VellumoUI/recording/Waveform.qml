import QtQuick
import Vellumo.UI

// A row of level bars over the whole width, lit up to `progress` in the tone's paint.
// Decoration only: hidden from assistive technology.
WaveformCanvas {
    id: waveform

    property real barHeight: 32

    implicitHeight: barHeight
    height: barHeight
    counterColor: Theme.colors.counter
    accentColor: Theme.colors.accent
    heroStrongColor: Theme.colors.heroWaveStrong
    heroDeepColor: Theme.colors.heroWaveDeep
    unlitColor: Theme.colors.borderDefault
    Accessible.ignored: true
}
