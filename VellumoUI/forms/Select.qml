import QtQuick
import QtQuick.Controls.Basic as Basic
import Vellumo.UI

// The drop-down picker: the chosen option's label, and below it, while open, the list of
// options in a popover. Choosing a row sets `selection`, emits `activated` and closes the
// list. Options: [{ value, label, detail, isDisabled }]; detail and isDisabled may be left out.
Basic.AbstractButton {
    id: control
    function accessiblePressAction() { if (control.enabled) control.clicked() }

    property string accessibilityLabel: ""
    property var options: []
    property var selection
    property string iconName: ""
    property real fixedWidth: -1   // below 0: the control sizes itself
    property bool isDisabled: false
    property bool isOpen: false
    property var hoveredValue: undefined
    property real measuredWidth: 0
    signal activated(var value)

    readonly property bool selfSizing: fixedWidth < 0
    readonly property bool isFocused: activeFocus
    readonly property string selectedLabel: {
        for (let i = 0; i < options.length; ++i)
            if (options[i].value === selection) return options[i].label
        return ""
    }
    readonly property bool anyDetail: options.some(option => !!option.detail)
    readonly property real listWidth: Theme.selectListWidth(fixedWidth, measuredWidth, anyDetail)
    readonly property real listHeight: Theme.selectListHeight(options.length)
    readonly property var shadow: isFocused ? Theme.elevation.none : Theme.elevation.tile

    function choose(option) {
        if (option.isDisabled === true) return
        selection = option.value
        activated(option.value)
        isOpen = false
    }

    enabled: !isDisabled
    opacity: isDisabled ? 0.42 : 1
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    onClicked: isOpen = !isOpen
    onIsOpenChanged: {
        popover.shown = isOpen
        if (!isOpen)
            control.focus = false
    }
    Keys.onReturnPressed: isOpen = true
    Keys.onEnterPressed: isOpen = true
    Keys.onSpacePressed: event => { event.accepted = true; isOpen = true }
    Keys.onReleased: event => { if (event.key === Qt.Key_Space) event.accepted = true }

    // Space is ours; the button's own press on Space would toggle the list again.
    Keys.priority: Keys.BeforeItem

    implicitWidth: selfSizing ? face.implicitWidth : fixedWidth
    implicitHeight: Math.max(32, face.implicitHeight)
    width: selfSizing ? implicitWidth : fixedWidth
    onWidthChanged: if (selfSizing) measuredWidth = width
    Component.onCompleted: if (selfSizing) measuredWidth = width

    Accessible.role: Accessible.ComboBox
    Accessible.name: accessibilityLabel
    Accessible.description: selectedLabel
    Basic.ToolTip.visible: accessibilityLabel.length > 0 && hoverArea.hovered
    Basic.ToolTip.text: accessibilityLabel
    Basic.ToolTip.delay: 500
    HoverHandler { id: hoverArea }

    contentItem: Item {}
    // The face is built with the control: the control sizes itself from its row.
    background: Item { // qmllint disable deferred-property-id
        id: face
        implicitWidth: row.implicitWidth + 24
        implicitHeight: Math.max(32, row.implicitHeight)
        Rectangle {
            anchors.fill: parent
            radius: 6
            visible: control.shadow.radius > 0
            color: control.shadow.color
            x: control.shadow.x
            y: control.shadow.y
            opacity: 0.5
        }
        Rectangle {
            id: fill
            objectName: "fill"
            anchors.fill: parent
            radius: 6
            color: Theme.colors.bgSurface
            border.width: 1
            border.color: Theme.colors.borderHairline
            // The focus colour fades in and goes at once: when the list or a sheet takes the
            // keyboard, the still picture of the window behind shows the control at rest.
            states: State {
                name: "focused"
                when: control.isFocused
                PropertyChanges { target: fill; border.color: Theme.colors.borderFocus }
            }
            transitions: Transition {
                to: "focused"
                ColorAnimation { target: fill; property: "border.color"; duration: Theme.motion.fast.duration }
            }
        }
        FocusRing {
            objectName: "focusRing"
            shown: control.isFocused
            radius: 6
        }
        Row {
            id: row
            x: 12
            width: parent.width - 24
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Icon {
                id: leading
                objectName: "leadingGlyph"
                visible: control.iconName.length > 0
                name: control.iconName
                size: 14
                color: Theme.colors.textTertiary
                anchors.verticalCenter: parent.verticalCenter
            }
            // As wide as the widest option (up to 320), whichever is chosen.
            Item {
                id: labelArea
                readonly property real widest: {
                    let widest = 0
                    for (let i = 0; i < labelMeasures.count; ++i) {
                        const label = labelMeasures.itemAt(i)
                        if (label) widest = Math.max(widest, Math.ceil(label.implicitWidth))
                    }
                    return Math.max(widest, Math.ceil(shownLabel.implicitWidth))
                }
                implicitWidth: control.selfSizing ? Math.min(320, widest) : 0
                implicitHeight: shownLabel.implicitHeight
                width: control.selfSizing ? implicitWidth
                                          : Math.max(0, row.width - (leading.visible ? leading.width + 8 : 0) - chevron.width - 8)
                height: implicitHeight
                anchors.verticalCenter: parent.verticalCenter
                Repeater {
                    id: labelMeasures
                    model: control.selfSizing ? control.options : []
                    Text { required property var modelData; visible: false; text: modelData.label; font: Theme.font("body") }
                }
                Text {
                    id: shownLabel
                    objectName: "selectedLabel"
                    width: parent.width
                    text: control.selectedLabel
                    font: Theme.font("body")
                    color: Theme.colors.textPrimary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    Accessible.ignored: true
                }
            }
            Item {
                width: Math.max(0, row.width - (leading.visible ? leading.width + 8 : 0) - labelArea.width - 8 - chevron.width - 8)
                height: 1
                visible: control.selfSizing === false
            }
            Icon {
                id: chevron
                objectName: "chevron"
                name: "chevronDown"
                size: 15
                color: Theme.colors.textTertiary
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    AnchoredPopover {
        id: popover
        objectName: "list"
        onShownChanged: control.isOpen = shown
        arrowEdge: "bottom"
        contentItem: Basic.ScrollView { // qmllint disable deferred-property-id
            id: scroll
            implicitWidth: Math.min(Math.max(control.listWidth, rows.implicitWidth + 8), control.selfSizing ? 420 : control.listWidth)
            implicitHeight: control.listHeight + 8
            padding: 4
            clip: true
            Basic.ScrollBar.vertical.policy: rows.implicitHeight > control.listHeight ? Basic.ScrollBar.AsNeeded : Basic.ScrollBar.AlwaysOff
            Column {
                id: rows
                width: scroll.availableWidth
                spacing: 0
                // The rows read the control by id, which these tools do not follow into a
                // delegate (Qt 6.4 has no bound component behaviour).
                // qmllint disable unqualified
                Repeater {
                    model: control.options
                    Item {
                        id: optionRow
                        required property var modelData
                        required property int index
                        readonly property bool isChosen: modelData.value === control.selection
                        readonly property bool isDisabled: modelData.isDisabled === true
                        objectName: "row" + index
                        width: rows.width
                        implicitWidth: rowContent.implicitWidth + 20
                        height: Math.max(26, rowContent.implicitHeight)
                        // One of several, reached with Tab or the arrows and chosen with
                        // Space or Return; the chosen one has the keyboard as the list opens.
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData.label
                        Accessible.description: modelData.detail || ""
                        Accessible.checkable: true
                        Accessible.checked: isChosen
                        function accessiblePressAction() { control.choose(modelData) }
                        function accessibleToggleAction() { control.choose(modelData) }
                        activeFocusOnTab: !isDisabled
                        focus: isChosen
                        Keys.onSpacePressed: control.choose(modelData)
                        Keys.onReturnPressed: control.choose(modelData)
                        Keys.onEnterPressed: control.choose(modelData)
                        Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                        Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                        FocusRing {
                            objectName: "rowFocusRing"
                            anchors.margins: 0
                            shown: optionRow.activeFocus
                            face: "transparent"
                            background: Theme.glass.popover
                            radius: 6 - thickness
                        }
                        Rectangle {
                            objectName: "rowHighlight"
                            anchors.fill: parent
                            radius: 6
                            color: control.hoveredValue === optionRow.modelData.value ? Theme.colors.bgSunken : "transparent"
                        }
                        Row {
                            id: rowContent
                            x: 10
                            width: parent.width - 20
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            Text {
                                id: rowLabel
                                objectName: "rowLabel"
                                text: optionRow.modelData.label
                                font: Theme.font("body")
                                color: optionRow.isDisabled ? Theme.colors.textDisabled : Theme.colors.textPrimary
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                width: Math.min(implicitWidth, rowContent.width - 8 - (detail.visible ? detail.implicitWidth + 8 : 0) - 20)
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Item {
                                width: Math.max(8, rowContent.width - rowLabel.width - (detail.visible ? detail.width + 8 : 0) - 12 - 24)
                                height: 1
                            }
                            Text {
                                id: detail
                                objectName: "rowDetail"
                                visible: !!optionRow.modelData.detail
                                text: optionRow.modelData.detail || ""
                                font: Theme.font("caption")
                                color: Theme.colors.textTertiary
                                maximumLineCount: 1
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Icon {
                                objectName: "check"
                                name: "check"
                                size: 12
                                color: Theme.colors.highlight
                                opacity: optionRow.isChosen ? 1 : 0
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                        HoverHandler {
                            onHoveredChanged: {
                                if (hovered) control.hoveredValue = optionRow.modelData.value
                                else if (control.hoveredValue === optionRow.modelData.value) control.hoveredValue = undefined
                            }
                        }
                        TapHandler {
                            enabled: !optionRow.isDisabled
                            onTapped: control.choose(optionRow.modelData)
                        }
                    }
                }
                // qmllint enable unqualified
            }
        }
    }
}
