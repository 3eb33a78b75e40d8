import QtQuick
import QtQuick.Controls.Basic as Basic
import Vellumo.UI

// The multi-line editor of a draft's text on the draft's surface.
Rectangle {
    id: editor
    property alias text: area.text
    property bool isDisabled: false
    property string identifier: ""
    property string label: ""
    readonly property alias textArea: area

    radius: 6
    color: Theme.colors.bgSurface
    border.width: 1
    border.color: Theme.colors.borderHairline
    opacity: isDisabled ? 0.42 : 1

    Basic.ScrollView {
        id: scroll
        anchors.fill: parent
        anchors.margins: 1
        Basic.TextArea {
            id: area
            objectName: editor.identifier
            enabled: !editor.isDisabled
            leftPadding: 8
            rightPadding: 8
            topPadding: 12
            bottomPadding: 12
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font: Theme.font("body")
            color: Theme.colors.textPrimary
            selectionColor: Theme.colors.highlightTint
            selectedTextColor: Theme.colors.textPrimary
            background: null
            Accessible.name: editor.label
        }
    }
}
