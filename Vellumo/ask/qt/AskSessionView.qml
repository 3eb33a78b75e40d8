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
