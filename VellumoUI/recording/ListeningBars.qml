import QtQuick
import Vellumo.UI

// Five accent bars that ripple while the room is quiet and jump with the input level;
// still under reduced motion. Decoration only.
ListeningBarsCanvas {
    color: Theme.colors.accent
    reduceMotion: Theme.reduceMotion
    Accessible.ignored: true
}
