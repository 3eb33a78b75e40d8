import QtQuick
import Vellumo.UI

// The quiet line every face ends with: a hairline and the face's hint and the Helper caption,
// already joined. Without a line it draws nothing and takes no room.
Column {
    id: footer
    property var line: undefined
    readonly property bool shown: line !== undefined && line !== null

    objectName: "ask.footer"
    visible: shown
    height: shown ? implicitHeight : 0

    Rectangle {
        width: footer.width
        height: 1
        color: Theme.colors.borderHairline
    }
    Text {
        objectName: "footerText"
        width: footer.width
        leftPadding: 16
        rightPadding: 16
        topPadding: 10
        bottomPadding: 10
        text: footer.shown ? footer.line : ""
        textFormat: Text.PlainText
        font: Theme.font("footnote")
        color: Theme.colors.textTertiary
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.Wrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
