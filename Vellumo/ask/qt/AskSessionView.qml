import QtQuick
import Vellumo.UI
import Vellumo.Ask

// One session's page: the conversation under the back row (back to all questions, delete),
// and the footer.
Column {
    id: page
    objectName: "ask.sessionView"
    signal showAll()
    signal open(string folder, var startMs, var label)
    signal announce(string text)

    Item {
        x: 12
        width: page.width - 24
        height: Math.max(conversation.height, backRow.y + backRow.height + 12)
        AskConversationView {
            id: conversation
            objectName: Ask.sessionBodyId
            width: parent.width
            height: implicitHeight
            Accessible.role: Accessible.Grouping
            Accessible.name: Ask.sessionBodyId
            onRetry: Ask.retry()
            onOpen: (folder, startMs, label) => page.open(folder, startMs, label)
            onAnnounce: text => page.announce(text)
        }
        // The back row's band: what the user scrolls up passes under it hidden, solid down to
        // just below the row, then a soft edge, as the panel's own top band does. Without it the
        // turns show between and around the row's buttons. It spans the scroll view, which
        // reaches past the column on both sides.
        Rectangle {
            id: backBand
            objectName: "ask.backBand"
            x: -9
            width: parent.width + 18
            height: backRow.y + backRow.height + 8
            color: Theme.colors.bgSurface
        }
        // The soft edge under the band.
        Rectangle {
            x: backBand.x
            y: backBand.height
            width: backBand.width
            height: 4
            gradient: Gradient {
                GradientStop { position: 0; color: backBand.color }
                GradientStop { position: 1; color: Qt.rgba(backBand.color.r, backBand.color.g, backBand.color.b, 0) }
            }
        }
        AskBackRow {
            id: backRow
            y: 36
            width: parent.width
            hasDelete: true
            deleteEnabled: Ask.canDelete
            onShowAll: page.showAll()
            onDeleteRequested: Ask.requestDelete()
        }
    }
    AskPanelFooter {
        width: page.width
        line: Ask.sessionFooter
    }
}
