import QtQuick
import QtQuick.Layouts
import Vellumo.UI
import Vellumo.Onboarding

// The AI-model screen: the model on this computer, or an AI tool the Helper drives. The tool
// card opens onto the Helper's picture with its one action, or, once connected, the tools.
// While the screen shows, the Helper's status is kept fresh.
ColumnLayout {
    id: choice
    objectName: "onboarding.aiModel"
    spacing: 12
    Accessible.role: Accessible.Grouping
    Accessible.name: Introduction.chrome.title

    Component.onCompleted: Introduction.helperScreenVisible(true)
    Component.onDestruction: Introduction.helperScreenVisible(false)

    ChoiceCard {
        objectName: "onboarding.aiModel.local"
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.topMargin: 20
        iconName: "laptop"
        title: Introduction.texts.localTitle
        description: Introduction.texts.localDescription
        isSelected: !Introduction.usesAITool
        onActivated: Introduction.usesAITool = false
    }
    ChoiceCard {
        objectName: "onboarding.aiModel.tool"
        Layout.fillWidth: true
        Layout.leftMargin: 24
        Layout.rightMargin: 24
        Layout.bottomMargin: 20
        iconName: "sparkles"
        title: Introduction.texts.toolTitle
        description: Introduction.texts.toolDescription
        isSelected: Introduction.usesAITool
        onActivated: Introduction.usesAITool = true
        detail: Introduction.usesAITool ? toolArea : null
    }

    Component {
        id: toolArea
        ColumnLayout {
            spacing: 12
            Item { implicitHeight: 0 }
            // The Helper is not connected: the picture of the app, the Helper and the tools,
            // what stands in the way, and the one step that moves it on.
            HelperBridge {
                visible: Introduction.helperBridge.isShown
                objectName: "onboarding.aiModel.helper"
                Layout.fillWidth: true
                // {title, text, actionTitle, action}, in the card's own shape.
                presentation: Introduction.helperBridge
                tools: Introduction.helperBridge.tools || []
                appCaption: Introduction.helperBridge.appCaption || ""
                helperCaption: Introduction.helperBridge.helperCaption || ""
                toolsCaption: Introduction.helperBridge.toolsCaption || ""
                isBusy: Introduction.helperBusy
                onPerformed: Introduction.performHelperAction()
            }
            HelperToolChoice {
                visible: Introduction.showsToolList
                Layout.fillWidth: true
                rows: Introduction.toolRows
                selected: Introduction.selectedTool
                onPicked: (id) => Introduction.pickTool(id)
                onPerformed: (tool) => Introduction.performToolAction(tool)
                onDisconnectRequested: Introduction.disconnectHelper()
            }
        }
    }
}
