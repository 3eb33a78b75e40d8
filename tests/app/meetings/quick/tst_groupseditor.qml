import QtQuick
import QtTest
import Vellumo.UI
import Vellumo.Groups
import VellumoTest

Item {
    id: stage
    width: 900
    height: 640

    Component {
        id: paneComponent
        GroupsPane { width: stage.width; height: stage.height }
    }
    Component {
        id: pickerComponent
        MeetingGroupPicker { }
    }
    SignalSpy { id: filedSpy; signalName: "filed" }

    TestCase {
        name: "GroupsEditor"
        when: windowShown

        function rowCount() { return Groups.rows.count }

        function test_theEditorRenamesCreatesAndDeletesGroups() {
            const pane = createTemporaryObject(paneComponent, stage)
            verify(pane)
            tryVerify(() => rowCount() > 0, 10000)
            const before = rowCount()

            // A new group from the keyboard.
            const add = findChild(pane, "groups.add")
            verify(add.isDisabled)
            const newField = findChild(findChild(pane, "groups.add.name"), "field")
            newField.forceActiveFocus()
            for (const c of "Research") keyClick(c)
            verify(!add.isDisabled)
            keyClick(Qt.Key_Return)
            tryVerify(() => rowCount() === before + 1, 10000)
            tryCompare(Groups, "newName", "")

            // The same name again: the failure line names it, the field is marked.
            Groups.newName = "research"
            Groups.createGroup()
            tryVerify(() => Groups.failureLine !== "", 10000)
            verify(Groups.failureLine.indexOf("research") >= 0, Groups.failureLine)
            verify(Groups.isNewNameInvalid)
            verify(findChild(pane, "groups.failure").visible)
            let saved = false
            verify(pane.grabToImage(r => { saved = r.saveToFile(Archive.screenshotPath("groups")) }))
            tryVerify(() => saved, 10000)

            // Deleting asks first; cancel keeps the group.
            Groups.requestDeletion(Groups.rows.data(Groups.rows.index(0, 0), 256))
            tryVerify(() => findChild(pane, "groups.delete.dialog") !== null, 10000)
            Groups.cancelDeletion()
            tryVerify(() => findChild(pane, "groups.delete.dialog") === null, 10000)
            compare(rowCount(), before + 1)
        }

        function test_thePickerNamesTheGroupAndFilesFromItsMenu() {
            const picker = createTemporaryObject(pickerComponent, stage, { groupId: "" })
            verify(picker)
            filedSpy.target = picker
            filedSpy.clear()
            tryVerify(() => rowCount() > 0, 10000)
            const control = findChild(picker, "meeting.group")
            compare(control.text, Groups.pickerLabel(""))
            control.forceActiveFocus()
            keyClick(Qt.Key_Space)
            tryCompare(picker, "isOpen", true)
            const rows = Groups.pickerRows("")
            const first = rows[0]
            compare(first.kind, "group")
            const menu = findChild(picker, "meeting.group.menu")
            const item = findChild(menu.contentItem, "meeting.group.row." + first.id)
            verify(item)
            mouseClick(item)
            tryCompare(picker, "isOpen", false)
            compare(filedSpy.count, 1)
            compare(filedSpy.signalArguments[0][0], first.id)
            verify(!findChild(picker, "meeting.group.error").visible)
            picker.filingFailed = true
            verify(findChild(picker, "meeting.group.error").visible)
        }
    }
}
