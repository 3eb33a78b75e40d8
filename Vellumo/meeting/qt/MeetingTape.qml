import QtQuick
import Vellumo.UI
import Vellumo.Meeting

// The player's strip under the transcript: the play control, the position over both tracks
// and the times. Arrow keys step five seconds; the audio jumps once the keys rest.
Rectangle {
    id: tape

    required property MeetingPageViewModel pageModel

    implicitHeight: 64
    color: Theme.colors.bgSunken
    Accessible.role: Accessible.Grouping

    Hairline { width: parent.width }

    Row {
        anchors.verticalCenter: parent.verticalCenter
        x: 20
        spacing: 14

        IconButton {
            objectName: "meeting.play"
            anchors.verticalCenter: parent.verticalCenter
            iconName: tape.pageModel.isPlaying ? "pause" : "play"
            label: tape.pageModel.playLabel
            variant: "filled"
            enabled: tape.pageModel.canPlay
            onClicked: tape.pageModel.togglePlay()
        }
        Text {
            objectName: "meeting.position"
            anchors.verticalCenter: parent.verticalCenter
            text: tape.pageModel.positionText
            font: Theme.font("monoCaption")
            color: Theme.colors.textSecondary
            Accessible.ignored: true
        }
        SeekableWaveform {
            objectName: "meeting.scrubber"
            anchors.verticalCenter: parent.verticalCenter
            width: tape.width - 220
            seekable: tape.pageModel.canPlay
            bars: tape.pageModel.bars
            progress: tape.pageModel.duration > 0 ? tape.pageModel.position / tape.pageModel.duration : 0
            Accessible.name: tape.pageModel.positionLabel
            onSeekRequested: fraction => tape.pageModel.seekTo(fraction)
            Keys.priority: Keys.BeforeItem
            Keys.onLeftPressed: event => { event.accepted = true; tape.pageModel.stepBy(-5) }
            Keys.onRightPressed: event => { event.accepted = true; tape.pageModel.stepBy(5) }
        }
        Text {
            objectName: "meeting.duration"
            anchors.verticalCenter: parent.verticalCenter
            text: tape.pageModel.durationText
            font: Theme.font("monoCaption")
            color: Theme.colors.textTertiary
            Accessible.ignored: true
        }
    }
}
