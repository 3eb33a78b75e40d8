import QtQuick
import Vellumo.UI

// The footer of a people picker: cancel and confirm, the confirm busy while its action runs.
Item {
    id: footer
    property string identifier: ""
    property string cancelLabel: ""
    property string confirmLabel: ""
    property bool canConfirm: false
    property bool isRunning: false
    signal cancelled()
    signal confirmed()

    implicitHeight: confirm.implicitHeight

    Row {
        anchors.right: parent.right
        spacing: 8
        ActionButton {
            objectName: footer.identifier + ".cancel"
            text: footer.cancelLabel
            variant: "ghost"
            isDisabled: footer.isRunning
            onClicked: if (!isDisabled) footer.cancelled()
        }
        ActionButton {
            id: confirm
            objectName: footer.identifier + ".confirm"
            text: footer.confirmLabel
            variant: "primary"
            isBusy: footer.isRunning
            isDisabled: !footer.canConfirm || footer.isRunning
            onClicked: if (!isDisabled) footer.confirmed()
        }
    }
}
