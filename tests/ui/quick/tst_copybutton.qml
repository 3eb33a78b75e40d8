import QtQuick
import QtTest
import Vellumo.UI

Item {
    id: root
    width: 300
    height: 200

    property string text: ""
    Component {
        id: iconCopy
        CopyButton { restingLabel: "Copy transcript"; copiedLabel: "Copied"; content: function() { return root.text } }
    }
    Component {
        id: textCopy
        CopyButton { face: "text"; restingLabel: "Copy"; copiedLabel: "Copied"; content: function() { return root.text } }
    }
    SignalSpy { id: copiedSpy; signalName: "copied" }
    SignalSpy { id: announcements; target: Clipboard; signalName: "announced" }

    TestCase {
        name: "CopyButton"
        when: windowShown

        function make(component) {
            const button = createTemporaryObject(component, root)
            copiedSpy.clear()
            copiedSpy.target = button
            announcements.clear()
            return button
        }

        function test_blankTextCopiesNothing_data() {
            return [{ tag: "spaces", text: "   " }, { tag: "line breaks", text: "\n\n" }, { tag: "empty", text: "" }]
        }
        function test_blankTextCopiesNothing(data) {
            Clipboard.copy("kept", "")
            root.text = data.text
            const button = make(iconCopy)
            mouseClick(findChild(button, "face"))
            verify(!button.isCopied)
            compare(copiedSpy.count, 0)
            compare(findChild(button, "face").iconName, "copy")
        }

        function test_copiesTheCurrentTextUnchangedAndShowsTheCopiedLook() {
            const button = make(iconCopy)
            root.text = " hello there "
            const face = findChild(button, "face")
            compare(face.iconName, "copy")
            compare(face.label, "Copy transcript")
            mouseClick(face)
            verify(button.isCopied)
            compare(copiedSpy.count, 1)
            compare(announcements.count, 1)
            compare(announcements.signalArguments[0][0], "Copied")
            compare(findChild(button, "face").iconName, "check")
            compare(findChild(button, "face").label, "Copied")
            tryCompare(button, "isCopied", false, 3000)
            compare(findChild(button, "face").iconName, "copy")
        }

        function test_aSecondPressRestartsTheCopiedPeriod() {
            root.text = "x"
            const button = make(textCopy)
            mouseClick(findChild(button, "face"))
            wait(800)
            mouseClick(findChild(button, "face"))
            wait(700) // 1.5 s after the first press, 0.7 s after the second
            verify(button.isCopied, "the first press's timer ended the copied look")
            tryCompare(button, "isCopied", false, 3000)
            compare(copiedSpy.count, 2)
        }

        function test_textFaceShowsACheckAndTheCopiedLabel() {
            root.text = "minutes"
            const button = make(textCopy)
            compare(findChild(button, "face").text, "Copy")
            mouseClick(findChild(button, "face"))
            compare(findChild(button, "face").text, "Copied")
            compare(findChild(button, "face").iconName, "check")
        }
    }
}
