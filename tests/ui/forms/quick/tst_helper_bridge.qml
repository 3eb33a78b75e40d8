import QtQuick
import QtTest
import Vellumo.UI

// The Helper picture: the app, the Helper and the tools joined by dashed connectors, the
// words under it and the one button, in light and dark.
Rectangle {
    id: root
    width: 520
    height: 300
    color: Theme.colors.bgApp

    property var performed: []

    HelperBridge {
        id: bridge
        x: 20
        y: 20
        width: 480
        presentation: ({ title: "Vellumo Helper is installed", text: "Connect it to use your AI tools for summaries and Ask.",
                         actionTitle: "Connect", action: "connect" })
        tools: ["Claude", "Codex", "Copilot"]
        appCaption: "Vellumo"
        helperCaption: "Vellumo Helper"
        toolsCaption: "Your AI tool"
        onPerformed: (action) => root.performed = root.performed.concat([action])
    }

    TestCase {
        name: "HelperBridge"
        when: windowShown

        function findChild(item, name) {
            if (!item) return null
            if (item.objectName === name) return item
            const children = item.children || []
            for (let i = 0; i < children.length; ++i) {
                const found = findChild(children[i], name)
                if (found) return found
            }
            return null
        }
        function findAll(item, name, out) {
            if (!item) return out
            if (item.objectName === name) out.push(item)
            const children = item.children || []
            for (let i = 0; i < children.length; ++i) findAll(children[i], name, out)
            return out
        }
        function centreX(item) { return item.mapToItem(root, item.width / 2, 0).x }

        function init() {
            root.performed = []
            bridge.isBusy = false
            bridge.presentation = { title: "Vellumo Helper is installed", text: "Connect it to use your AI tools for summaries and Ask.",
                                    actionTitle: "Connect", action: "connect" }
        }
        function cleanup() { Theme.setInputs(false, false, false, false) }

        function test_theButtonReportsThePresentationsActionAndShowsTheDownloadGlyphOnlyForGettingTheHelper_data() {
            return [
                { tag: "getHelper", action: "getHelper", icon: "download" },
                { tag: "openHelper", action: "openHelper", icon: "" },
                { tag: "connect", action: "connect", icon: "" },
                { tag: "getUpdate", action: "getUpdate", icon: "" },
            ]
        }
        function test_theButtonReportsThePresentationsActionAndShowsTheDownloadGlyphOnlyForGettingTheHelper(data) {
            bridge.presentation = { title: "T", text: "Line", actionTitle: "Do it", action: data.action }
            const button = findChild(bridge, "helper.bridge.action")
            verify(button)
            compare(button.iconName, data.icon)
            compare(button.variant, "primary")
            compare(button.text, "Do it")
            waitForRendering(root)
            mouseClick(button)
            compare(root.performed, [data.action])
        }

        function test_theBusyButtonShowsItsBusyState() {
            bridge.isBusy = true
            verify(findChild(bridge, "helper.bridge.action").isBusy)
        }

        function test_thePictureShowsTheToolsInOrderAndCaptionsUnderTheirColumns() {
            waitForRendering(root)
            const tools = findChild(bridge, "tools")
            const chips = []
            for (let i = 0; i < tools.children.length; ++i)
                if (tools.children[i].objectName.startsWith("tool.")) chips.push(tools.children[i])
            compare(chips.map(c => c.objectName), ["tool.Claude", "tool.Codex", "tool.Copilot"])
            for (let i = 1; i < chips.length; ++i)
                verify(chips[i].y > chips[i - 1].y, "the chips are stacked top to bottom")
            // Each caption sits under its column's middle.
            fuzzyCompare(centreX(findChild(bridge, "appCaption")), centreX(findChild(bridge, "appIcon")), 1)
            fuzzyCompare(centreX(findChild(bridge, "helperCaption")), centreX(findChild(bridge, "helperIcon")), 1)
            fuzzyCompare(centreX(findChild(bridge, "toolsCaption")), centreX(tools), 1)
            // The picture is centred in the card.
            const picture = findChild(bridge, "picture")
            fuzzyCompare(centreX(picture), bridge.x + bridge.width / 2, 1)
        }

        function test_theConnectorsAreDashedFourDrawnThreeLeftOut() {
            const connectors = findAll(bridge, "connector", [])
            compare(connectors.length, 2)
            for (const connector of connectors) {
                compare(connector.width, 44)
                const dashes = []
                for (let i = 0; i < connector.children.length; ++i)
                    if (connector.children[i].width !== undefined && connector.children[i] instanceof Rectangle) dashes.push(connector.children[i])
                compare(dashes.map(d => [d.x, d.width]), [[0, 4], [7, 4], [14, 4], [21, 4], [28, 4], [35, 4], [42, 2]])
            }
        }

        function test_aLongLineWrapsAndTheCardGrowsAroundIt() {
            const before = bridge.height
            bridge.presentation = { title: "Vellumo Helper is not running", actionTitle: "Open Vellumo Helper", action: "openHelper",
                                    text: "Open it to use Claude, Codex or Copilot for summaries, Ask and drafts. ".repeat(4) }
            waitForRendering(root)
            const text = findChild(bridge, "text")
            verify(text.lineCount > 1, "the line wraps")
            verify(!text.truncated)
            verify(bridge.height > before, "the card grows with the text")
            const words = findChild(bridge, "words")
            const button = findChild(bridge, "helper.bridge.action")
            verify(words.mapToItem(bridge, words.width, 0).x <= button.mapToItem(bridge, 0, 0).x, "the words stay clear of the button")
        }

        function test_theWordsAreReadAsOneElementAndThePictureNotAtAll() {
            const words = findChild(bridge, "words")
            compare(words.Accessible.name, "Vellumo Helper is installed, Connect it to use your AI tools for summaries and Ask.")
            verify(findChild(bridge, "appCaption").Accessible.ignored)
            verify(findChild(bridge, "title").Accessible.ignored)
        }

        function test_drawn_data() {
            return [{ tag: "light", dark: false }, { tag: "dark", dark: true }]
        }
        function test_drawn(data) {
            Theme.setInputs(data.dark, false, false, false)
            bridge.presentation = { title: "Vellumo Helper is not installed", text: "It connects Vellumo to the AI tools you already use.",
                                    actionTitle: "Download", action: "getHelper" }
            wait(400)
            waitForRendering(root)
            const path = screenshots.temporaryPath("helper-bridge-" + data.tag)
            grabImage(root).save(path)
            const problem = screenshots.compare("helper-bridge-" + data.tag, path, 0.02)
            verify(problem === "", problem)
        }
    }
}
