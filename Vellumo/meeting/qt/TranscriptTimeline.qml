import QtQuick
import QtQuick.Controls.Basic as Basic
import Vellumo.UI
import Vellumo.Meeting

// A ready transcript: the tape, then time markers and lines in one list that builds only the
// rows on screen. It follows the playhead until the reader scrolls by hand, offers to jump
// back, shows when a search matched nothing, and brings a citation into view.
Item {
    id: timeline

    required property MeetingPageViewModel pageModel
    property real topPadding: 0
    // The distance the content has scrolled from its top, kept within what it can scroll.
    signal scrollOffset(real offset)
    readonly property alias list: rows
    property int hoveredLine: -1
    property int releasing: -1
    // The one line whose text is open in the editor (-1: none), and where the click that opened
    // it was. Another line's click takes it over; the end of editing the page lets it go.
    property int textEditingLine: -1
    property point textEditingCaret: Qt.point(0, 0)

    objectName: "meeting.timeline"

    Timer {
        id: hoverRelease
        interval: Theme.motion.hoverReleaseDelay
        onTriggered: if (timeline.hoveredLine === timeline.releasing) timeline.hoveredLine = -1
    }

    function scrollToLine(index, mode) {
        const row = pageModel.rowOfLine(index)
        if (row < 0) return false
        followMotion.stop()
        rows.positionViewAtIndex(row, mode)
        return true
    }
    // Gives a line the keyboard focus (a citation's line, read out by a screen reader), once the
    // view has made it.
    function focusLine(index) {
        const row = pageModel.rowOfLine(index)
        const made = row < 0 ? null : rows.itemAtIndex(row)
        const line = made ? findItem(made, "meeting.line." + index) : null
        if (line) line.forceActiveFocus(Qt.OtherFocusReason)
    }
    function contains(ancestor, item) {
        for (let at = item; at; at = at.parent)
            if (at === ancestor) return true
        return false
    }
    function findItem(item, name) {
        if (item.objectName === name) return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findItem(item.children[i], name)
            if (found) return found
        }
        return null
    }
    // Following glides to the line rather than jumping, so the reader sees where it went.
    function scrollToActiveLine() {
        const row = pageModel.activeLine >= 0 ? pageModel.rowOfLine(pageModel.activeLine) : -1
        if (row < 0) return
        followMotion.stop()
        const from = rows.contentY
        rows.positionViewAtIndex(row, ListView.Center)
        const to = rows.contentY
        if (to === from) return
        rows.contentY = from
        followMotion.from = from
        followMotion.to = to
        followMotion.start()
    }
    // True while the view glides to the playing line.
    readonly property bool isGliding: followMotion.running
    NumberAnimation {
        id: followMotion
        target: rows
        property: "contentY"
        duration: Theme.motion.snap.duration
        easing.type: Theme.motion.snap.linear ? Easing.Linear : Easing.Bezier
        easing.bezierCurve: Theme.motion.snap.bezier || []
        // Rows made on the way may stand taller or shorter than the list guessed: the glide
        // ends with the line exactly in the middle.
        onFinished: {
            const row = timeline.pageModel.activeLine >= 0 ? timeline.pageModel.rowOfLine(timeline.pageModel.activeLine) : -1
            if (row >= 0) rows.positionViewAtIndex(row, ListView.Center)
        }
    }

    // Brings the line under the playhead into view once the playhead has settled (a jump is
    // counted before the line it lands on is known).
    function recentre() {
        rows.followedLine = pageModel.activeLine
        if (!pageModel.isEditing) scrollToActiveLine()
    }
    Timer {
        id: recentreSoon
        interval: 0
        onTriggered: timeline.recentre()
    }
    Component.onCompleted: pageModel.startTrackingPlayhead()
    // While following, each new line comes into view. A jump of the playhead (a seek, or the
    // playhead let go on the tape) brings its line back into view even within the same line.
    // While the reader drags the playhead the view stays put: the tape scrolls with the lines.
    Connections {
        target: timeline.pageModel
        function onPlayheadChanged() {
            const page = timeline.pageModel
            const jumped = page.playheadGeneration !== rows.followedGeneration
            rows.followedGeneration = page.playheadGeneration
            if (page.isEditing || page.isScrubbing) return
            if (jumped || (page.isFollowing && page.activeLine !== rows.followedLine)) recentreSoon.restart()
        }
    }
    Connections {
        target: timeline.pageModel
        property bool wasFollowing: timeline.pageModel.isFollowing
        function onViewChanged() {
            if (timeline.pageModel.isFollowing && !wasFollowing) timeline.scrollToActiveLine()
            wasFollowing = timeline.pageModel.isFollowing
            if (!timeline.pageModel.isEditing) timeline.textEditingLine = -1
        }
    }

    ListView {
        id: rows
        objectName: "meeting.lines"
        property int followedLine: -1
        property int followedGeneration: 0
        anchors.fill: parent
        clip: true
        reuseItems: true
        cacheBuffer: 400
        boundsBehavior: Flickable.StopAtBounds
        // qmllint disable
        // A QAbstractListModel: Qt 6.4's type tables do not describe it for the linter.
        model: timeline.pageModel.lines
        // qmllint enable
        // The header, footer and rows reach the timeline by its id: they belong to it alone.
        // qmllint disable unqualified
        header: Column {
            width: rows.width
            // The band kept clear for the page's folded header; it follows the header's height.
            Item {
                objectName: "meeting.timeline.band"
                readonly property var motion: timelineBandMotion
                width: 1
                height: timeline.topPadding
                Behavior on height {
                    NumberAnimation {
                        id: timelineBandMotion
                        duration: Theme.motion.snap.duration
                        easing.type: Theme.motion.snap.linear ? Easing.Linear : Easing.Bezier
                        easing.bezierCurve: Theme.motion.snap.bezier || []
                    }
                }
            }
            Item { width: 1; height: 6 }
            MeetingTape {
                width: rows.width
                pageModel: timeline.pageModel
            }
        }
        footer: Item {
            width: rows.width
            height: noMatch.visible ? noMatch.implicitHeight + 80 : 40
            EmptyState {
                id: noMatch
                objectName: "meeting.noMatch"
                visible: timeline.pageModel.showsNoMatch
                anchors.horizontalCenter: parent.horizontalCenter
                y: 24
                width: Math.min(parent.width - 48, 420)
                variant: "noMatch"
                isCompact: true
                title: timeline.pageModel.labels.noMatchTitle
                message: timeline.pageModel.noMatchMessage
                ActionButton {
                    objectName: "meeting.clearSearch"
                    text: timeline.pageModel.labels.clearSearch
                    variant: "secondary"
                    size: "small"
                    onClicked: timeline.pageModel.setQuery("")
                }
            }
        }
        delegate: Loader {
            id: row
            required property int index
            required property var model
            width: ListView.view.width
            sourceComponent: row.model.isMarker ? markerRow : lineRow
            // A row kept for reuse is out of the list until it comes back: hidden, so neither
            // the screen nor the accessibility bus shows the line it showed last.
            property bool pooled: false
            ListView.onPooled: {
                pooled = true
                row.releaseHover()
            }
            ListView.onReused: pooled = false
            visible: !pooled
            Component.onDestruction: releaseHover()
            // A line that leaves the list gives the hover back at once, if it still holds it.
            function releaseHover() {
                if (!row.model.isMarker && timeline.hoveredLine === row.model.index) {
                    hoverRelease.stop()
                    timeline.hoveredLine = -1
                }
            }

            Component {
                id: markerRow
                Item {
                    id: marker
                    width: row.width
                    height: 36
                    // Reached once the line under the playhead starts at or after it.
                    readonly property bool reached: timeline.pageModel.activeLineStart >= row.model.markerAt
                    Row {
                        x: 24
                        width: parent.width - 48
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12
                        Text {
                            width: 44
                            horizontalAlignment: Text.AlignRight
                            text: timeline.pageModel.labels.bead
                            font: Theme.font("mono")
                            color: marker.reached ? Theme.colors.highlight : Theme.colors.textDisabled
                            Behavior on color {
                                ColorAnimation {
                                    duration: Theme.motion.fast.duration
                                    easing.type: Theme.motion.fast.linear ? Easing.Linear : Easing.Bezier
                                    easing.bezierCurve: Theme.motion.fast.bezier || []
                                }
                            }
                        }
                        Text {
                            id: markerTitle
                            text: row.model.markerTitle
                            font: Theme.font("eyebrow")
                            color: Theme.colors.textTertiary
                        }
                        Hairline {
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.max(0, parent.width - 44 - markerTitle.width - 24)
                        }
                    }
                }
            }
            Component {
                id: lineRow
                Item {
                    width: row.width
                    height: line.implicitHeight
                    TranscriptLine {
                        id: line
                        x: 24
                        width: parent.width - 48
                        pageModel: timeline.pageModel
                        index: row.model.index
                        time: row.model.time
                        speaker: row.model.speaker
                        label: row.model.label
                        text: row.model.text
                        isSelf: row.model.isSelf
                        isEdited: row.model.isEdited
                        isReviewed: row.model.isReviewed
                        originalText: row.model.originalText
                        isUncertain: row.model.isUncertain
                        endsSpine: row.model.endsSpine
                        start: row.model.start
                        turnEnd: row.model.turnEnd
                        hoveredLine: timeline.hoveredLine
                        onHoverClaimed: at => {
                            hoverRelease.stop()
                            timeline.hoveredLine = at
                        }
                        onHoverReleased: at => {
                            timeline.releasing = at
                            hoverRelease.restart()
                        }
                        onTransportCommand: timeline.pageModel.setFollowing(true)
                        isTextEditing: timeline.textEditingLine === row.model.index
                        caretLocation: timeline.textEditingCaret
                        onBeginTextEditing: location => {
                            timeline.textEditingCaret = location
                            timeline.textEditingLine = row.model.index
                        }
                        onEndTextEditing: {
                            if (timeline.textEditingLine !== row.model.index) return
                            timeline.textEditingLine = -1
                            // Return or Escape leave the keyboard with the scope around the editor:
                            // it goes back to the line. Tab, or a click elsewhere, has already
                            // given it to a control.
                            Qt.callLater(() => {
                                const focused = timeline.Window.activeFocusItem
                                const fellBack = focused === null || focused === rows
                                    || (timeline.contains(line, focused) && !focused.activeFocusOnTab)
                                if (line && timeline.pageModel.isEditing && fellBack)
                                    line.forceActiveFocus(Qt.OtherFocusReason)
                            })
                        }
                    }
                }
            }
        }

        // qmllint enable unqualified
        onMovementStarted: if (rows.dragging || rows.flicking) {
            followMotion.stop()
            timeline.pageModel.setFollowing(false)
        }
        onDraggingChanged: if (dragging) {
            followMotion.stop()
            timeline.pageModel.setFollowing(false)
        }
        property real lastOffset: -1
        onContentYChanged: {
            const reach = Math.max(contentHeight - height, 0)
            const offset = Math.min(reach, Math.max(contentY - originY, 0))
            if (offset !== lastOffset) {
                lastOffset = offset
                timeline.scrollOffset(offset)
            }
        }
        Basic.ScrollBar.vertical: Basic.ScrollBar { policy: Basic.ScrollBar.AsNeeded }
    }

    ActionButton {
        objectName: "meeting.jumpToPlayhead"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: shown ? 16 : 10
        readonly property bool shown: timeline.pageModel.showsJumpToPlayhead
        visible: opacity > 0
        opacity: shown ? 1 : 0
        Behavior on opacity {
            NumberAnimation {
                duration: Theme.motion.fast.duration
                easing.type: Theme.motion.fast.linear ? Easing.Linear : Easing.Bezier
                easing.bezierCurve: Theme.motion.fast.bezier || []
            }
        }
        // Under reduced motion it only fades.
        Behavior on anchors.bottomMargin {
            enabled: !Theme.reduceMotion
            NumberAnimation {
                duration: Theme.motion.fast.duration
                easing.type: Theme.motion.fast.linear ? Easing.Linear : Easing.Bezier
                easing.bezierCurve: Theme.motion.fast.bezier || []
            }
        }
        text: timeline.pageModel.labels.jumpToPlayhead
        variant: "secondary"
        size: "small"
        onClicked: timeline.pageModel.setFollowing(true)
    }
}
