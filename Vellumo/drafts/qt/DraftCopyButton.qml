import QtQuick
import Vellumo.UI
import Vellumo.Drafts

// Copies a draft and says so for a moment. `copy` returns whether it copied; a second copy
// while the confirmation shows does not lengthen it.
ActionButton {
    id: button
    property string title: ""
    property string copiedLabel: ""
    property bool isPrimary: false
    property var copy: function() { return false }
    property bool showsCopied: false

    text: showsCopied ? copiedLabel : title
    variant: isPrimary ? "primary" : "secondary"
    size: "medium"
    onClicked: if (button.copy()) button.showsCopied = true

    Timer {
        objectName: "copiedHold"
        interval: DraftPanes.copiedHold
        running: button.showsCopied
        onTriggered: button.showsCopied = false
    }
}
