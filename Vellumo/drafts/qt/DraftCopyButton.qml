import QtQuick
import Vellumo.UI
import Vellumo.Drafts

// Copies a draft and says so for a moment: the owner copies on a click and hands the result
// to `showResult`. A second copy while the confirmation shows does not lengthen it.
ActionButton {
    id: button
    property string title: ""
    property string copiedLabel: ""
    property bool isPrimary: false
    property bool showsCopied: false

    text: showsCopied ? copiedLabel : title
    variant: isPrimary ? "primary" : "secondary"
    size: "medium"
    function showResult(copied) {
        if (copied) showsCopied = true
    }

    Timer {
        objectName: "copiedHold"
        interval: DraftPanes.copiedHold
        running: button.showsCopied
        onTriggered: button.showsCopied = false
    }
}
