import QtQuick
import QtQuick.Layouts
import Vellumo.UI

// The card that pictures how the app reaches AI tools (the app, the Helper, the tools,
// joined by dashed connectors) and says, under the picture, what stands in the way, with
// the one button that moves it on. The caller gives the words; the card changes nothing
// itself and only reports the press.
// presentation: {title, text, actionTitle, action}; action is the name of what the button
// asks for ("getHelper", "openHelper", "connect", "getUpdate").
Card {
    id: bridge

    property var presentation: ({})
    property var tools: []
    property bool isBusy: false
    // The captions under the picture's three columns.
    property string appCaption: ""
    property string helperCaption: ""
    property string toolsCaption: ""
    signal performed(string action)

    tone: "surface"
    shadow: "tile"
    radius: 6
    padding: 0
    implicitWidth: 460

    component Connector: Item {
        // 4 points drawn, 3 left out, from the left edge on.
        objectName: "connector"
        implicitWidth: 44
        implicitHeight: 1.5
        Repeater {
            model: Math.ceil(44 / 7)
            Rectangle {
                required property int index
                x: index * 7
                width: Math.min(4, 44 - x)
                height: 1.5
                color: Theme.colors.borderStrong
            }
        }
    }

    component Caption: Text {
        property bool emphasised: false
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignHCenter
        font.family: Theme.font("caption").family
        font.pixelSize: Theme.font("caption").pixelSize
        font.weight: emphasised ? Font.DemiBold : Theme.font("caption").weight
        color: emphasised ? Theme.colors.textPrimary : Theme.colors.textSecondary
        Accessible.ignored: true
    }

    ColumnLayout {
        width: bridge.width
        spacing: 16

        GridLayout {
            objectName: "picture"
            Layout.topMargin: 16
            Layout.alignment: Qt.AlignHCenter
            // Its own size, centred: the captions fill their columns, not the card.
            Layout.fillWidth: false
            columns: 5
            columnSpacing: 8
            rowSpacing: 6
            Accessible.ignored: true

            AppIconArtwork {
                objectName: "appIcon"
                variant: "app"
                Layout.preferredWidth: 52
                Layout.preferredHeight: 52
                Layout.alignment: Qt.AlignCenter
            }
            Connector { Layout.alignment: Qt.AlignVCenter }
            Item {
                Layout.preferredWidth: 52
                Layout.preferredHeight: 52
                Layout.alignment: Qt.AlignCenter
                // The halo: the larger, fainter round first.
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -12
                    radius: 14
                    color: Theme.colors.accent
                    opacity: 0.06
                }
                Rectangle {
                    anchors.fill: parent
                    anchors.margins: -6
                    radius: 14
                    color: Theme.colors.accent
                    opacity: 0.12
                }
                AppIconArtwork {
                    objectName: "helperIcon"
                    anchors.fill: parent
                    variant: "helper"
                }
            }
            Connector { Layout.alignment: Qt.AlignVCenter }
            Column {
                objectName: "tools"
                Layout.alignment: Qt.AlignCenter
                spacing: 2
                Repeater {
                    model: bridge.tools
                    Rectangle {
                        id: chip
                        required property string modelData
                        objectName: "tool." + modelData
                        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
                        width: chipText.implicitWidth + 16
                        height: chipText.implicitHeight + 4
                        radius: height / 2
                        color: Theme.colors.bgRaised
                        border.width: 1
                        border.color: Theme.colors.borderDefault
                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            text: chip.modelData
                            font: Theme.font("footnote")
                            color: Theme.colors.textSecondary
                            Accessible.ignored: true
                        }
                    }
                }
            }

            Caption { objectName: "appCaption"; text: bridge.appCaption }
            Item { implicitWidth: 0; implicitHeight: 0 }
            Caption { objectName: "helperCaption"; text: bridge.helperCaption; emphasised: true }
            Item { implicitWidth: 0; implicitHeight: 0 }
            Caption { objectName: "toolsCaption"; text: bridge.toolsCaption }
        }

        Rectangle {
            objectName: "divider"
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            implicitHeight: 1
            color: Theme.colors.borderHairline
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            spacing: 16

            ColumnLayout {
                objectName: "words"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignLeft | Qt.AlignVCenter
                spacing: 4
                Accessible.role: Accessible.StaticText
                Accessible.name: [bridge.presentation.title || "", bridge.presentation.text || ""].filter(t => t.length > 0).join(", ")
                Text {
                    objectName: "title"
                    Layout.fillWidth: true
                    text: bridge.presentation.title || ""
                    font: Theme.font("label")
                    color: Theme.colors.textPrimary
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
                Text {
                    objectName: "text"
                    Layout.fillWidth: true
                    text: bridge.presentation.text || ""
                    font: Theme.font("caption")
                    color: Theme.colors.textSecondary
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
            }
            ActionButton {
                objectName: "helper.bridge.action"
                Layout.alignment: Qt.AlignVCenter
                variant: "primary"
                size: "small"
                iconName: bridge.presentation.action === "getHelper" ? "download" : ""
                isBusy: bridge.isBusy
                text: bridge.presentation.actionTitle || ""
                onClicked: bridge.performed(bridge.presentation.action || "")
            }
        }
    }
}
