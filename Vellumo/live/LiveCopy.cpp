#include "live/LiveCopy.h"

#include "Strings.h"

namespace vellumo::ui {

namespace LiveCopy {
std::string rowTitle()
{
    return Strings::localized("live.row.title", "Meetings list row for the meeting being recorded right now.");
}
std::string statusStarting()
{
    return Strings::localized("live.status.starting", "Live transcript status while the speech model loads.");
}
std::string statusLive()
{
    return Strings::localized("live.status.live", "Live transcript status when text keeps up with the meeting.");
}
std::string statusBehind(std::int64_t count)
{
    return Strings::plural("live.status.behind", "Live transcript status when text lags the meeting by this many minutes.", count);
}
std::string statusPaused()
{
    return Strings::localized("live.status.paused", "Live transcript status when it waits for the Mac to be plugged in.");
}
std::string statusFinishing()
{
    return Strings::localized("live.status.finishing", "Live transcript status after recording stops, while the final transcript is written.");
}
std::string statusUnavailable()
{
    return Strings::localized("live.status.unavailable", "Live transcript status when live transcription stopped or could not start during the meeting.");
}
std::string statusWaitingForModel()
{
    return Strings::localized("live.status.waitingForModel", "Live transcript status while the speech model downloads during a recording.");
}
std::string statusModelFailed()
{
    return Strings::localized("live.status.modelFailed", "Live transcript status when the speech model could not download during a recording.");
}
std::string actionRetryModel()
{
    return Strings::localized("live.action.retryModel", "Button beside the live transcript status that tries the speech model download again.");
}
std::string speakerYou()
{
    return Strings::localized("live.speaker.you", "Speaker name on live transcript lines from the reader's own microphone.");
}
std::string speakerPending()
{
    return Strings::localized("live.speaker.pending", "Tooltip and VoiceOver label for the placeholder shown where a live speaker's name will appear once speakers are worked out.");
}
std::string listening()
{
    return Strings::localized("live.listening", "Title of the live transcript's empty state and label of the row under the newest line while Vellumo is still hearing the meeting.");
}
std::string emptyBody()
{
    return Strings::localized("live.empty.body", "Line under 'Listening' in an empty live transcript, when text arrives in pieces of about half a minute.");
}
std::string emptyBodyDrafting()
{
    return Strings::localized("live.empty.body.drafting", "Line under 'Listening' in an empty live transcript, when quick drafts are on.");
}
std::string empty()
{
    return Strings::localized("live.empty", "Live transcript before the first text arrives.");
}
std::string draftHint()
{
    return Strings::localized("live.draft.hint", "VoiceOver hint on a live transcript line that is a quick draft and will be replaced.");
}
std::string emptyDrafting()
{
    return Strings::localized("live.empty.drafting", "Live transcript before the first text arrives, when quick drafts are on.");
}
std::string showTranscript()
{
    return Strings::localized("live.showTranscript", "Button in the menu bar panel, under the newest live lines, that opens the live transcript in the window.");
}
std::string backToLive()
{
    return Strings::localized("live.backToLive", "Button on the live transcript that scrolls back to the newest line.");
}
std::string switchTitle()
{
    return Strings::localized("live.switch.title", "Label of the switch that turns the live transcript on or off while recording.");
}
std::string switchHint()
{
    return Strings::localized("live.switch.hint", "Line under the live transcript switch on the recorder, saying what it does and what it costs.");
}
std::string switchShort()
{
    return Strings::localized("live.switch.short", "One-word label above the live transcript switch in the narrow recording bar.");
}
std::string switchNeedsWhisper()
{
    return Strings::localized("live.switch.needsWhisper", "Why the live transcript switch is greyed out: only the Whisper speech model can transcribe while recording.");
}
std::string switchTranscriptionOff()
{
    return Strings::localized("live.switch.transcriptionOff", "Why the live transcript switch is greyed out: transcription is turned off in Settings.");
}
} // namespace LiveCopy

} // namespace vellumo::ui
