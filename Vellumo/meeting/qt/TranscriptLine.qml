import QtQuick
import Vellumo.UI
import Vellumo.Meeting

// One line of the timeline: the play button with the playhead spine under it, the quoted line,
// and over its top corner a bar that copies it (and, edited while editing, restores it). In
// editing mode the speaker becomes a chip that opens the speaker menu, and a click on the text
// opens it in place, with the caret where the click was; the timeline keeps which one line
// that is.
Item {
    id: line

    required property MeetingPageViewModel pageModel
    required property int index
    required property string time
    required property string speaker
    required property string label
    required property string text
    required property bool isSelf
    required property bool isEdited
    required property bool isReviewed
    required property var originalText
    required property bool isUncertain
    required property bool endsSpine
    required property double start
    required property double turnEnd
    // The timeline's one hover record: the line whose bar shows.
    property int hoveredLine: -1
    signal hoverClaimed(int index)
    signal hoverReleased(int index)
    signal transportCommand()

    readonly property string identifier: "meeting.line." + index
    readonly property bool isCurrent: pageModel.activeLine === index
    readonly property bool playsHere: isCurrent && pageModel.isPlaying
    readonly property bool isHighlighted: pageModel.highlightedLine === index
    readonly property bool isEditing: pageModel.isEditing
    readonly property var labels: pageModel.labels
    property string speakerScope: "line"
    property bool isSpeakerMenuOpen: false
    // Given by the timeline: this line's text is the one open in the editor, and where the
    // click that opened it was.
    property bool isTextEditing: false
    property var caretLocation: undefined
    signal beginTextEditing(point location)
    signal endTextEditing()
    // The part of the spine behind the playhead, and the count of its settings: each setting
    // starts from where the player is, and an older pending run gives up.
    property real fill: 0
    property int fillEpoch: 0
    // Read here so that only a change of them, not every tick of the position, sets the spine.
    readonly property int playheadLine: pageModel.activeLine
    readonly property int playheadGeneration: pageModel.playheadGeneration
    readonly property bool playerRunning: pageModel.isPlaying
    onPlayheadLineChanged: syncFill()
    onPlayheadGenerationChanged: syncFill()
    onPlayerRunningChanged: syncFill()
    onStartChanged: syncFill()
    onTurnEndChanged: syncFill()
    Component.onCompleted: syncFill()

    // While the meeting plays, the current line's spine grows at the speed of playback to full at
    // the next line's start (the end of the audio for the last line), in one animation rather
    // than with the position's ticks; lines passed are full, lines ahead empty.
    function syncFill() {
        fillRun.stop()
        fillSettle.stop()
        fillEpoch += 1
        const epoch = fillEpoch
        const playhead = pageModel.activeLine
        if (playhead < 0) {
            fill = 0
            return
        }
        if (playhead !== index) {
            fill = index < playhead ? 1 : 0
            return
        }
        const position = pageModel.position
        const end = Math.max(start, Math.min(pageModel.duration, turnEnd < 0 ? Infinity : turnEnd))
        fill = start < end ? Math.max(0, Math.min(1, (position - start) / (end - start))) : (position >= start ? 1 : 0)
        const remaining = Math.max(0, end - Math.max(position, start))
        if (!Theme.reduceMotion && remaining > 0 && isFinite(remaining)) {
            if (pageModel.isPlaying) {
                Qt.callLater(() => {
                    if (line.fillEpoch !== epoch) return
                    fillRun.duration = remaining * 1000
                    fillRun.restart()
                })
            }
            return
        }
        fillSettle.restart()
    }
    NumberAnimation {
        id: fillRun
        target: line
        property: "fill"
        to: 1
        easing.type: Easing.Linear
    }
    NumberAnimation {
        id: fillSettle
        target: line
        property: "fill"
        to: 1
        duration: Theme.motion.fast.duration
        easing.type: Theme.motion.fast.linear ? Easing.Linear : Easing.Bezier
        easing.bezierCurve: Theme.motion.fast.bezier || []
    }

    objectName: identifier
    implicitHeight: Math.max(quoted.implicitHeight, 36) + 8
    // In editing mode the keyboard reaches each line as the pointer does: Tab stops on it, and
    // Return or Space (or a press over the accessibility bus) opens its text, the caret at the end.
    activeFocusOnTab: isEditing && !isTextEditing
    function openTextAtEnd() {
        if (isEditing && !isTextEditing) beginTextEditing(Qt.point(width, height))
    }
    Keys.onReturnPressed: event => { event.accepted = isEditing && !isTextEditing; openTextAtEnd() }
    Keys.onEnterPressed: event => { event.accepted = isEditing && !isTextEditing; openTextAtEnd() }
    Keys.onSpacePressed: event => { event.accepted = isEditing && !isTextEditing; openTextAtEnd() }
    Accessible.onPressAction: openTextAtEnd()
    Accessible.role: Accessible.ListItem
    Accessible.name: speaker + ", " + time + ": " + text
    // The line's value: highlighted after a citation, playing while the playhead is on it.
    Accessible.description: isHighlighted && isCurrent ? "highlighted, playing" : isHighlighted ? "highlighted" : isCurrent ? "playing" : ""

    HoverHandler {
        onHoveredChanged: hovered ? line.hoverClaimed(line.index) : line.hoverReleased(line.index)
    }

    // The spine: from under the play button to where the next line begins.
    Rectangle {
        visible: !line.endsSpine
        x: 21
        y: 38
        width: 2
        height: Math.max(0, line.height - 38)
        radius: 1
        color: Theme.colors.borderHairline
        clip: true
        Accessible.ignored: true
        Rectangle {
            width: parent.width
            height: parent.height * line.fill
            color: Theme.colors.highlight
        }
    }

    Item {
        id: playColumn
        width: 44
        height: 44
        IconButton {
            objectName: line.identifier + ".play"
            // Every line has these: each says whose words at what time it acts on.
            hint: line.speaker + ", " + line.time
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            iconName: line.playsHere ? "pause" : "play"
            label: line.playsHere ? line.labels.linePause : line.labels.linePlay
            variant: "card"
            size: "small"
            shape: "circle"
            onClicked: {
                if (line.playsHere) {
                    line.pageModel.togglePlay()
                } else {
                    line.transportCommand()
                    line.pageModel.playLine(line.index)
                }
            }
        }
        Rectangle {
            objectName: "ring"
            opacity: line.isCurrent ? 1 : 0
            visible: opacity > 0
            Behavior on opacity {
                NumberAnimation {
                    duration: Theme.motion.fast.duration
                    easing.type: Theme.motion.fast.linear ? Easing.Linear : Easing.Bezier
                    easing.bezierCurve: Theme.motion.fast.bezier || []
                }
            }
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            width: 26
            height: 26
            radius: 13
            color: "transparent"
            border.width: 1
            border.color: Theme.colors.highlightHover
            Accessible.ignored: true
        }
        // The mark of a line the reader changed, in the margin left of the column.
        Rectangle {
            objectName: "editedMark"
            visible: line.isEditing && line.isEdited
            x: (24 + 9 - 5) / 2 - 24
            y: 18.5
            width: 5
            height: 5
            radius: 2.5
            color: Theme.colors.accent
            Accessible.role: Accessible.StaticText
            Accessible.name: line.labels.lineChanged
        }
    }

    QuotedLine {
        id: quoted
        x: 56
        width: line.width - 56
        density: "full"
        time: line.time
        speaker: line.speaker
        lineText: line.text
        isSelf: line.isSelf
        isReviewed: line.isReviewed
        originalText: line.originalText
        isUncertain: line.isUncertain
        isHighlighted: line.isHighlighted
        isPlaying: line.isCurrent
        Accessible.ignored: true
        editing: QuotedLineEditing {
            isEditing: line.isEditing
            isTextEditing: line.isTextEditing
            isEdited: line.isEdited
            identifier: line.identifier + ".text"
            // Read only as the editor opens, which is when the timeline has just set it.
            initialCaretLocation: line.caretLocation
            speakerControl: line.isEditing ? speakerChip : null
            // The quoted line reports the text at every end of editing, Escape's and an untouched
            // one's too: only a text the reader changed leaves as an edit, and never an empty one.
            onCommit: text => {
                if (text.trim() !== "" && text !== line.text) line.pageModel.editLine(line.index, text)
            }
            onBeginEditing: location => line.beginTextEditing(location)
            onEndEditing: line.endTextEditing()
        }
    }

    // In editing mode the speaker is a chip that opens the speaker menu. The chip reaches the
    // line by its id: it belongs to this line alone.
    // qmllint disable unqualified
    Component {
        id: speakerChip
        Chip {
            objectName: line.identifier + ".speaker"
            kind: "person"
            tone: "neutral"
            label: line.speaker
            isSelectable: true
            onSelected: {
                line.speakerScope = "line"
                line.isSpeakerMenuOpen = true
            }
            MeetingMenu {
                identifier: line.identifier + ".speakerMenu"
                isPresented: line.isSpeakerMenuOpen
                onDismissed: line.isSpeakerMenuOpen = false
                rows: line.isSpeakerMenuOpen ? line.pageModel.speakerMenu(line.index, line.speakerScope) : []
                onChosen: row => {
                    if (row.command === "scope") line.speakerScope = row.argument
                    else if (row.command === "speaker") line.pageModel.chooseSpeaker(line.index, line.speakerScope, row.argument)
                }
            }
        }
    }

    // qmllint enable unqualified
    // Over the top corner: copy, and restore for an edited line while editing.
    RevealedOnHover {
        objectName: line.identifier + ".controls"
        anchors.right: parent.right
        anchors.rightMargin: 12
        y: 8
        isRevealed: line.hoveredLine === line.index
        Row {
            spacing: 4
            CopyButton {
                objectName: line.identifier + ".copy"
                hint: line.speaker + ", " + line.time
                face: "icon"
                iconVariant: "card"
                iconSize: "small"
                restingLabel: line.labels.lineCopy
                copiedLabel: line.labels.copied
                content: function() { return line.text }
            }
            IconButton {
                objectName: line.identifier + ".restore"
                hint: line.speaker + ", " + line.time
                visible: line.isEditing && line.isEdited
                iconName: "rotateCCW"
                label: line.labels.lineRestore
                variant: "card"
                size: "small"
                onClicked: line.pageModel.restoreLine(line.index)
            }
        }
    }

    // The line the page brought the reader to (a citation) keeps the keyboard's focus, and shows
    // it once its highlight has faded: the reader still sees which line it was.
    FocusRing {
        objectName: line.identifier + ".focusRing"
        anchors.margins: 0
        shown: line.activeFocus
    }

    Item {
        objectName: line.identifier + ".highlighted"
        visible: line.isHighlighted
        anchors.fill: parent
        Accessible.role: Accessible.StaticText
        Accessible.name: "highlighted"
    }
}
