import QtQuick
import Vellumo.UI

// The brand's three lines at menu-bar size. While `wave` is set (and motion is not
// reduced) a crest of light runs down the lines once every 1.7 s; otherwise the middle
// line stands out.
AppMarkPaint {
    id: glyph
    property bool wave: false
    property real phase
    readonly property bool waving: wave && !Theme.reduceMotion

    implicitWidth: 14
    implicitHeight: 12
    alphas: waving ? Chrome.waveAlphas(phase) : Chrome.stillAlphas()
    Accessible.ignored: true

    NumberAnimation on phase {
        running: glyph.waving
        from: 0
        to: 1
        duration: 1700
        loops: Animation.Infinite
    }
}
