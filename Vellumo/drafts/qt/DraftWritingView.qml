import QtQuick
import Vellumo.UI
import Vellumo.Drafts

// A draft being written: the caption with moving dots, and the shape of the draft to come.
Item {
    id: view
    property string kind: "email" // email, minutes
    property string title: ""

    Column {
        x: 24
        y: 20
        width: view.width - 48
        height: view.height - 44
        spacing: 12

        Row {
            objectName: "caption"
            spacing: 8
            height: Math.max(32, captionText.implicitHeight)
            Accessible.role: Accessible.StaticText
            Accessible.name: view.title
            Shimmer {
                isActive: true
                anchors.verticalCenter: parent.verticalCenter
                width: captionText.implicitWidth
                height: captionText.implicitHeight
                Text {
                    id: captionText
                    text: view.title
                    font: Theme.font("caption")
                    color: Theme.colors.textSecondary
                    textFormat: Text.PlainText
                    Accessible.ignored: true
                }
            }
            ThinkingDots { anchors.verticalCenter: parent.verticalCenter }
        }

        Rectangle {
            objectName: "subjectBox"
            visible: view.kind === "email"
            width: parent.width
            height: 32
            radius: 6
            color: Theme.colors.bgSurface
            border.width: 1
            border.color: Theme.colors.borderHairline
            Accessible.ignored: true
            DraftSkeletonLines {
                objectName: "subjectLines"
                pattern: "emailSubject"
                x: 12
                width: parent.width - 24
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        Rectangle {
            objectName: "bodyBox"
            width: parent.width
            height: parent.height - y
            radius: 6
            color: Theme.colors.bgSurface
            border.width: 1
            border.color: Theme.colors.borderHairline
            Accessible.ignored: true
            clip: true
            DraftSkeletonLines {
                objectName: "bodyLines"
                pattern: view.kind === "email" ? "emailBody" : "minutes"
                x: 12
                y: 16
                width: parent.width - 24
            }
        }
    }
}
