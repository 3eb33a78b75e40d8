import QtQuick
import QtQuick.Controls.Basic as Basic
import Vellumo.UI

// One running job in the tray panel: the meeting's title with a cancel control that shows
// while the row is hovered or the control has keyboard focus, and below it the job's
// progress as a bar with its text.
Item {
    id: row
    property string title: ""
    property string reportLabel: ""
    property var reportDetail: undefined
    property var fraction: undefined // 0 to 1, or undefined while unknown
    property string machineDescription: ""
    property bool canCancel: false
    property bool canSelect: false
    signal cancel()
    signal select()

    readonly property bool isHovered: hover.hovered
    readonly property bool hasFraction: fraction !== undefined && fraction !== null
    readonly property string progressText: hasFraction
        ? reportLabel + " · " + Math.round(Math.max(0, Math.min(1, fraction)) * 100) + "%"
        : (reportDetail !== undefined && reportDetail !== null ? reportLabel + " · " + reportDetail : reportLabel)

    implicitWidth: 300
    implicitHeight: stack.implicitHeight + 16

    HoverHandler { id: hover }
    Rectangle {
        anchors.fill: parent
        radius: 8
        color: row.isHovered ? Theme.colors.bgHover : "transparent"
    }
    Column {
        id: stack
        x: 12
        y: 8
        width: row.width - 24
        spacing: 6
        Item {
            width: parent.width
            height: Math.max(titleText.implicitHeight, 18)
            Text {
                id: titleText
                objectName: "title"
                width: parent.width - (row.canCancel ? cancelButton.width + 8 : 0)
                anchors.verticalCenter: parent.verticalCenter
                text: row.title
                font: Theme.font("label")
                color: Theme.colors.textPrimary
                elide: Text.ElideRight
                TapHandler { enabled: row.canSelect; onTapped: row.select() }
            }
            RevealedOnHover {
                objectName: "cancelReveal"
                anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                visible: row.canCancel
                isRevealed: row.isHovered || cancelButton.activeFocus
                width: cancelButton.width
                height: cancelButton.height
                Basic.AbstractButton {
                    id: cancelButton
                    Accessible.onPressAction: if (cancelButton.enabled) cancelButton.clicked()
                    objectName: "cancel"
                    width: 18
                    height: 18
                    padding: 0
                    focusPolicy: Qt.StrongFocus
                    Accessible.role: Accessible.Button
                    Accessible.name: Chrome.cancelJob(row.reportLabel)
                    Basic.ToolTip.visible: hovered
                    Basic.ToolTip.text: Chrome.cancelJob(row.reportLabel)
                    Basic.ToolTip.delay: 500
                    onClicked: row.cancel()
                    Keys.onReturnPressed: row.cancel()
                    background: Item {}
                    contentItem: Item {
                        Icon { anchors.centerIn: parent; name: "x"; size: 13; color: Theme.colors.supportInk }
                    }
                }
            }
        }
        Row {
            objectName: "progress"
            width: parent.width
            spacing: 8
            Rectangle {
                // The bar: at least 40 points wide; without a known fraction it stays empty.
                width: Math.max(40, Math.min(120, parent.width * 0.3))
                height: 4
                radius: 2
                color: Theme.colors.bgActive
                anchors.verticalCenter: parent.verticalCenter
                Rectangle {
                    width: row.hasFraction ? parent.width * Math.max(0, Math.min(1, row.fraction)) : 0
                    height: parent.height
                    radius: 2
                    color: Theme.colors.counter
                }
            }
            Text {
                objectName: "progressText"
                text: row.progressText
                font: Theme.font("caption")
                color: Theme.colors.machineInk
                elide: Text.ElideRight
                width: parent.width - Math.max(40, Math.min(120, parent.width * 0.3)) - 8
                Accessible.description: row.machineDescription
            }
        }
    }
}
