import QtQuick
import QtTest
import Vellumo.UI

// The forms as drawn, in light and dark.
Rectangle {
    id: root
    width: 500
    height: 880
    color: Theme.colors.bgApp

    Column {
        x: 10
        y: 6
        width: 480
        spacing: 8
        SettingsRow {
            width: 480
            title: "Transcribe automatically"
            description: "Starts the transcript as soon as a recording ends."
            ActionButton { size: "small"; text: "Change" }
        }
        SettingsRow {
            width: 480
            title: "Helper command"
            description: "vellumo-helper --serve --port 47123"
            descriptionStyle: "command"
            isDisabled: true
            disabledReason: "Needs Vellumo Helper"
            isIndented: true
        }
        SettingsNote { width: 480; text: "Models run on this computer. Nothing you record leaves it unless you choose an AI tool." }
        ChoiceCard {
            width: 480
            iconName: "laptop"
            title: "On this computer"
            description: "Private and free; slower on older machines."
            isSelected: true
        }
        ChoiceCard {
            width: 480
            iconName: "sparkles"
            title: "Your AI tool"
            description: "Uses Claude, Codex or Copilot through Vellumo Helper."
            isDisabled: true
            disabledReason: "Install Vellumo Helper first"
        }
        ModelFileRow {
            width: 480
            name: "Speech model"
            iconName: "mic"
            fileState: ({ kind: "downloading", fraction: 0.42, size: "1.6 GB" })
        }
        ModelFileRow {
            width: 480
            name: "Speaker model"
            iconName: "users"
            fileState: ({ kind: "incomplete", size: "31 MB" })
            error: "The download stopped: the network went away."
            removeBlockedReason: "In use while transcribing"
        }
        HelperToolChoice {
            width: 480
            selected: "claude"
            rows: [
                { id: "claude", name: "Claude", description: "Uses your Claude account", isReady: true, isMuted: false },
                { id: "codex", name: "Codex", description: "Log in with codex login", isReady: false, isMuted: false, actionTitle: "Copy command", action: { kind: "copy", value: "codex login" } },
                { id: "copilot", name: "Copilot", description: "Not installed on this computer", isReady: false, isMuted: true, actionTitle: "Get Copilot", action: { kind: "open", value: "https://github.com" } }
            ]
        }
    }

    TestCase {
        name: "FormsScreenshots"
        when: windowShown

        function test_forms_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }
        function test_forms(data) {
            Theme.setInputs(data.dark, false, false, false)
            wait(400)
            waitForRendering(root)
            const path = screenshots.temporaryPath("forms-" + data.tag)
            grabImage(root).save(path)
            const problem = screenshots.compare("forms-" + data.tag, path, 0.02)
            verify(problem === "", problem)
        }
    }
}
