import QtQuick
import Vellumo.UI
import Vellumo.Settings

SettingsPane {
    id: pane
    heading: SettingsPage.texts.mcp
    identifier: "settings.section.mcp"
    readonly property var mcp: SettingsPage.page.mcp
    readonly property bool running: mcp.kind === "running"
    readonly property bool troubled: mcp.kind === "switchedOnNotRunning" || mcp.kind === "failed"

    SettingsSwitchRow {
        width: pane.width
        title: SettingsPage.texts.mcpTitle
        description: SettingsPage.texts.mcpDescription
        value: pane.mcp.enabled
        switchName: "settings.mcp.enabled." + (pane.mcp.enabled ? "1" : "0")
        onSwitched: on => SettingsPage.setMcpEnabled(on)
    }
    SettingsRow {
        width: pane.width
        visible: pane.mcp.kind === "starting"
        title: SettingsPage.texts.mcpServer
        description: pane.mcp.message
    }
    Column {
        width: pane.width
        visible: pane.troubled
        topPadding: 16
        spacing: 16
        Banner {
            objectName: "settings.mcp.banner"
            width: pane.width
            tone: "error"
            title: pane.mcp.message
        }
        Hairline { width: pane.width; height: 1 }
    }
    SettingsRow {
        width: pane.width
        visible: pane.running
        title: SettingsPage.texts.mcpUrl
        Row {
            spacing: 12
            height: Math.max(26, implicitHeight)
            Text {
                objectName: "settings.mcp.url"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 260)
                text: pane.mcp.url
                elide: Text.ElideMiddle
                font: Theme.font("mono")
                color: Theme.colors.textSecondary
                Accessible.role: Accessible.StaticText
                Accessible.name: pane.mcp.url
            }
            CopyButton {
                objectName: "settings.mcp.url.copy"
                face: "text"
                textVariant: "secondary"
                textSize: "small"
                restingLabel: SettingsPage.texts.copy
                copiedLabel: SettingsPage.texts.copied
                content: function() { return pane.mcp.url }
            }
        }
    }
    SettingsRow {
        width: pane.width
        visible: pane.running
        title: SettingsPage.texts.mcpTransport
        Text {
            height: 26
            verticalAlignment: Text.AlignVCenter
            text: SettingsPage.texts.mcpTransportValue
            font: Theme.font("caption")
            color: Theme.colors.textSecondary
        }
    }
    SettingsRow {
        width: pane.width
        visible: pane.running
        title: SettingsPage.texts.mcpToken
        description: SettingsPage.texts.mcpTokenDescription
        descriptionStyle: "command"
        Row {
            spacing: 12
            Text {
                objectName: "settings.mcp.token"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 260)
                elide: Text.ElideMiddle
                text: pane.mcp.shownToken
                font: Theme.font("mono")
                color: Theme.colors.textSecondary
                Accessible.role: Accessible.StaticText
                // The token is read out only once the user asked to see it.
                Accessible.name: SettingsPage.isTokenRevealed ? pane.mcp.token : SettingsPage.texts.mcpTokenMasked
            }
            ActionButton {
                objectName: "settings.mcp.token.reveal"
                anchors.verticalCenter: parent.verticalCenter
                text: SettingsPage.isTokenRevealed ? SettingsPage.texts.mcpHide : SettingsPage.texts.mcpReveal
                variant: "ghost"
                size: "small"
                onClicked: SettingsPage.toggleTokenRevealed()
                Accessible.onPressAction: SettingsPage.toggleTokenRevealed()
            }
            CopyButton {
                objectName: "settings.mcp.token.copy"
                face: "text"
                textVariant: "secondary"
                textSize: "small"
                restingLabel: SettingsPage.texts.copy
                copiedLabel: SettingsPage.texts.copied
                content: function() { return pane.mcp.token }
            }
        }
    }
    SettingsRow {
        width: pane.width
        visible: pane.running
        title: SettingsPage.texts.mcpClientConfig
        description: SettingsPage.texts.mcpClientConfigDescription
        CopyButton {
            objectName: "settings.mcp.config.copy"
            face: "text"
            textVariant: "secondary"
            textSize: "small"
            restingLabel: SettingsPage.texts.copy
            copiedLabel: SettingsPage.texts.copied
            content: function() { return pane.mcp.clientConfig }
        }
    }
    Rectangle {
        width: pane.width
        visible: pane.running
        height: visible ? config.implicitHeight + 24 : 0
        radius: 8
        color: Theme.colors.bgSunken
        Text {
            id: config
            objectName: "settings.mcp.config"
            x: 12
            y: 12
            width: parent.width - 24
            text: pane.mcp.clientConfig
            wrapMode: Text.WrapAnywhere
            font: Theme.font("mono")
            color: Theme.colors.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: SettingsPage.texts.mcpClientConfig
        }
    }
    SettingsRow {
        width: pane.width
        visible: pane.mcp.showsRegenerate
        title: SettingsPage.texts.mcpRegenerateTitle
        description: SettingsPage.texts.mcpRegenerateDescription
        ActionButton {
            objectName: "settings.mcp.regenerate"
            text: SettingsPage.texts.mcpRegenerateAction
            variant: "secondary"
            size: "small"
            onClicked: SettingsPage.rotateToken()
        }
    }
}
