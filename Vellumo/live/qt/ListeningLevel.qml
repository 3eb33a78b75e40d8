import QtQuick
import Vellumo.UI

// The listening bars of the design system: small beside a line, regular on their own.
ListeningBars {
    property real barHeight: 12

    size: barHeight <= 12 ? "small" : "regular"
}
