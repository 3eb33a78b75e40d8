import QtQuick
import Vellumo.UI

// Text a language model wrote: drawn in the machine ink, and saying so, in the given
// words, to assistive technology.
Text {
    property string description: ""
    color: Theme.colors.machineInk
    Accessible.description: description
}
