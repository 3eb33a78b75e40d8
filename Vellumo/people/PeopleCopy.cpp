#include "people/PeopleCopy.h"

#include "Strings.h"

namespace vellumo::ui {

namespace OnboardingCopy {
std::string accessibilityLabel()
{
    return Strings::localized("onboarding.accessibilityLabel", "Accessibility name of Vellumo's introduction.");
}
std::string navNext()
{
    return Strings::localized("onboarding.nav.next", "Button advancing to the next introduction screen.");
}
std::string navContinue()
{
    return Strings::localized("onboarding.nav.continue", "Button leaving the permissions screen, where granting nothing is still allowed.");
}
std::string navDone()
{
    return Strings::localized("onboarding.nav.done", "Button closing the introduction on its last screen.");
}
std::string analyticsDescription()
{
    return Strings::localized("onboarding.analytics.description", "What usage analytics collects, in the introduction, plus where to change it later.");
}
std::string aiModelToolDescription()
{
    return Strings::localized("onboarding.aiModel.toolDescription", "Line under 'Use Claude, Codex or Copilot' on the AI model introduction step. The card below it explains Vellumo Helper.");
}
std::string modelSpeech()
{
    return Strings::localized("onboarding.model.speech", "Name of the speech recognition download on the introduction's last screen.");
}
std::string featureAskName()
{
    return Strings::localized("onboarding.feature.ask.name", "Name of the fourth feature listed on the second introduction screen.");
}
std::string downloadBlocked()
{
    return Strings::localized("onboarding.download.blocked", "Why a model download button is disabled: the pipeline it competes with is busy.");
}
} // namespace OnboardingCopy

namespace PeopleCopy {
std::string title()
{
    return Strings::localized("people.title", "Heading of the People pane, and its middle mode.");
}
std::string actionTryAgain()
{
    return Strings::localized("people.action.tryAgain", "Retries a failed read of the voice list.");
}
std::string modeLabel()
{
    return Strings::localized("people.mode.label", "Names the control switching between voice modes.");
}
std::string modeUnnamed()
{
    return Strings::localized("people.mode.unnamed", "Mode showing voices still waiting for a name.");
}
std::string modeIgnored()
{
    return Strings::localized("people.mode.ignored", "Mode showing voices marked as not a person.");
}
std::string searchLabel()
{
    return Strings::localized("people.search.label", "Field that searches voices by name.");
}
std::string countMeetings(std::int64_t count)
{
    return Strings::plural("people.count.meetings", "How many meetings a voice was heard in.", count);
}
std::string candidateMeta(const std::string& meetingCount, const std::string& speechLength)
{
    return Strings::format("people.candidate.meta", "A voice's meeting count and speech length, in a picker row.", {meetingCount, speechLength});
}
std::string detailNamePlaceholder()
{
    return Strings::localized("people.detail.namePlaceholder", "Placeholder in an unnamed voice's field.");
}
std::string detailSave()
{
    return Strings::localized("people.detail.save", "Saves a name typed on the detail card.");
}
std::string sectionListen()
{
    return Strings::localized("people.section.listen", "Title of the card holding a voice's audio sample on the People pane.");
}
std::string sectionManage()
{
    return Strings::localized("people.section.manage", "Title of the card with merge, not a person and delete for the selected voice.");
}
std::string groupYou()
{
    return Strings::localized("people.group.you", "Label over your own voice's card in the strip of people.");
}
std::string groupNamed()
{
    return Strings::localized("people.group.named", "Label over the cards of the people you have named, followed by how many.");
}
std::string detailHeardInSection()
{
    return Strings::localized("people.detail.heardInSection", "Heading of the meetings a voice was heard in.");
}
std::string actionMergeInto()
{
    return Strings::localized("people.action.mergeInto", "Opens the merge picker.");
}
std::string actionMoveTo()
{
    return Strings::localized("people.action.moveTo", "Opens the picker that moves one meeting's voice.");
}
std::string actionDelete() { return Strings::localized("people.action.delete", "Deletes a voice."); }
std::string provisionalNameDescription()
{
    return Strings::localized("people.provisionalName.description", "Explains a voice name the app made up rather than one the user gave.");
}
std::string yourVoice()
{
    return Strings::localized("people.yourVoice", "Marks the voice coming from this Mac's microphone.");
}
std::string mergeSearch()
{
    return Strings::localized("people.merge.search", "Field searching for somebody to merge a voice into.");
}
std::string moveSearch()
{
    return Strings::localized("people.move.search", "The move picker's field, which searches and accepts a new name.");
}
std::string moveCreate(const std::string& typedName)
{
    return Strings::format("people.move.create", "Row offering to create a person from what was typed.", {typedName});
}
std::string stateNoMatchAction()
{
    return Strings::localized("people.state.noMatch.action", "Clears the voice search.");
}
std::string stateNoMatchTitle(const std::string& query)
{
    return Strings::format("people.state.noMatch.title", "A voice search matched nothing; the argument is the search text.", {query});
}
std::string stateNoMatchMessage()
{
    return Strings::localized("people.state.noMatch.message", "What to do when a voice search matched nothing.");
}
} // namespace PeopleCopy

namespace VoiceSampleCopy {
std::string anotherHelp()
{
    return Strings::localized("people.sample.anotherHelp", "Tooltip on the button playing a different sample; the meeting may change.");
}
std::string another()
{
    return Strings::localized("people.sample.another", "Plays a different sample of the same voice.");
}
std::string position()
{
    return Strings::localized("people.sample.position", "The clip card's scrubber.");
}
std::string positionValue(std::int64_t percent)
{
    return Strings::format("people.sample.positionValue", "How far through a clip the playhead is.", {static_cast<long long>(percent)});
}
std::string quote(const std::string& utterance)
{
    return Strings::format("people.sample.quote", "One quoted utterance.", {utterance});
}
} // namespace VoiceSampleCopy

namespace PermissionCopy {
std::string stateAllowed()
{
    return Strings::localized("permission.state.allowed", "A permission macOS has granted.");
}
std::string stateDenied()
{
    return Strings::localized("permission.state.denied", "A permission macOS has refused, in Settings.");
}
std::string stateNotAllowed()
{
    return Strings::localized("permission.state.notAllowed", "A permission macOS has refused, in the introduction.");
}
std::string stateNotRequested()
{
    return Strings::localized("permission.state.notRequested", "A permission that has never been asked for.");
}
std::string stateWaiting()
{
    return Strings::localized("permission.state.waiting", "Shown while a macOS permission prompt is up and the answer is not back.");
}
std::string actionOpenSystemSettings()
{
    return Strings::localized("permission.action.openSystemSettings", "Button opening System Settings, the only place a refused permission can be changed.");
}
std::string actionRequestAccess()
{
    return Strings::localized("permission.action.requestAccess", "Button raising the macOS permission prompt.");
}
std::string microphoneTitle()
{
    return Strings::localized("permission.microphone.title", "Name of the microphone permission row.");
}
std::string microphoneDescription()
{
    return Strings::localized("permission.microphone.description", "What the microphone permission buys: the user's own half of a call.");
}
std::string microphoneDenied()
{
    return Strings::localized("permission.microphone.denied", "What is lost while the microphone permission is refused.");
}
std::string systemAudioTitle()
{
    return Strings::localized("permission.systemAudio.title", "Name of the system audio permission row, in the introduction.");
}
std::string systemAudioSettingsTitle()
{
    return Strings::localized("permission.systemAudio.settingsTitle", "Name of the system audio row in Settings, matching the macOS pane it opens.");
}
std::string systemAudioDescription()
{
    return Strings::localized("permission.systemAudio.description", "What the system audio permission buys: everyone else's half of a call.");
}
std::string systemAudioDenied()
{
    return Strings::localized("permission.systemAudio.denied", "What is lost while system audio is refused: recording works, but only half of it.");
}
std::string systemAudioInformationalValue()
{
    return Strings::localized("permission.systemAudio.informationalValue", "The system audio permission's state in Settings; macOS grants it at first use.");
}
std::string systemAudioInformationalDetail()
{
    return Strings::localized("permission.systemAudio.informationalDetail", "Why the system audio row shows no real state: macOS exposes no way to ask beforehand.");
}
std::string notificationsDenied()
{
    return Strings::localized("permission.notifications.denied", "What is lost while notifications are refused: work continues, reporting stops.");
}
} // namespace PermissionCopy

namespace RecordingCopy {
std::string eyebrow()
{
    return Strings::localized("recording.eyebrow", "Heading above a manually started recording.");
}
std::string stop() { return Strings::localized("recording.stop", "Ends a recording."); }
std::string resume() { return Strings::localized("recording.resume", "Resumes a paused recording."); }
std::string elapsed(const std::string& elapsed)
{
    return Strings::format("recording.elapsed", "The recorder's timer, read out.", {elapsed});
}
std::string heroDescription()
{
    return Strings::localized("recording.heroDescription", "What the recorder is capturing.");
}
std::string sidebarShow()
{
    return Strings::localized("recording.sidebar.show", "Takes the reader back to the recorder.");
}
std::string startedManually()
{
    return Strings::localized("recording.startedManually", "Says a recording was started by the user.");
}
std::string startedAutomatically(const std::string& appName)
{
    return Strings::format("recording.startedAutomatically", "Says which app started a recording and that it will stop with the meeting.", {appName});
}
std::string step(std::int64_t step, std::int64_t stepCount)
{
    return Strings::format("recording.step", "The introduction's page dots.", {static_cast<long long>(step), static_cast<long long>(stepCount)});
}
} // namespace RecordingCopy

namespace OnboardingCopy {
std::string settingsAnalyticsTitle()
{
    return Strings::localized("settings.analytics.title", "Label of the switch that sends anonymous usage data.");
}
std::string settingsAnalyticsDescription()
{
    return Strings::localized("settings.analytics.description",
                              "What usage analytics collects, in Settings. No meeting content is ever included.");
}
} // namespace OnboardingCopy

namespace PeopleCopy {
std::string heardInLine(const std::string& meetingCount, bool hasName)
{
    if (hasName)
        return Strings::format("people.detail.heardIn", "Standing line on a named voice's card; the value is a meeting count.",
                               {meetingCount});
    return Strings::format("people.detail.heardInNotNamed", "Standing line on a voice with no name yet.", {meetingCount});
}
std::string nameFieldLabel(bool hasName)
{
    return hasName ? Strings::localized("people.detail.nameFieldNamed", "Label of a filled-in name field.")
                   : Strings::localized("people.detail.nameFieldUnnamed", "Label of an empty name field, asked as a question.");
}
std::string ignoreToggle(bool isIgnored)
{
    return isIgnored ? Strings::localized("people.action.notNoise", "Puts an ignored voice back among the people.")
                     : Strings::localized("people.action.notAPerson", "Marks a voice as noise rather than somebody.");
}
std::string shortFailure(PeopleAction action)
{
    switch (action) {
    case PeopleAction::rename:
        return Strings::localized("people.failure.short.rename", "A rename did not go through.");
    case PeopleAction::merge:
        return Strings::localized("people.failure.short.merge", "A merge did not go through.");
    case PeopleAction::status:
        return Strings::localized("people.failure.short.status", "A status change did not go through.");
    case PeopleAction::remove:
        return Strings::localized("people.failure.short.delete", "A delete did not go through.");
    case PeopleAction::move:
        return Strings::localized("people.failure.short.move", "A move did not go through.");
    }
    return Strings::localized("people.failure.short.status", "A status change did not go through.");
}
} // namespace PeopleCopy

namespace RecordingCopy {
std::string automaticEyebrow(const std::string& appName)
{
    return Strings::format("recording.eyebrow.automatic", "Heading above an automatic recording, naming the app that started it.",
                           {appName});
}
std::string start() { return Strings::localized("menubar.recording.start", "Starts a recording."); }
} // namespace RecordingCopy

namespace VoiceSampleCopy {
std::string playToggle(bool isPlaying)
{
    return isPlaying ? Strings::localized("people.sample.stop", "Stops a voice sample.")
                     : Strings::localized("people.sample.play", "Starts a voice sample.");
}
std::optional<std::string> count(std::optional<std::int64_t> sample, std::optional<std::int64_t> samples)
{
    if (!sample || !samples)
        return std::nullopt;
    return Strings::format("people.sample.count", "Which sample of a voice is playing.",
                           {static_cast<long long>(*sample), static_cast<long long>(*samples)});
}
std::string footer(const std::string& meeting, const std::optional<std::string>& when)
{
    if (!when)
        return meeting;
    return Strings::format("people.sample.footer", "The clip card's footer: the meeting, then when it was.", {meeting, *when});
}
} // namespace VoiceSampleCopy

} // namespace vellumo::ui
