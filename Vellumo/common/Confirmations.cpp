#include "common/Confirmations.h"

#include "Strings.h"

namespace vellumo::ui {

namespace CountCopy {
std::string voicesToName(std::int64_t count)
{
    return Strings::plural("rail.voicesToName", "Line above the rail's naming button, saying how much work is waiting.", count);
}
std::string meetingsMatched(std::int64_t count)
{
    return Strings::plural("meetings.filter.matched", "How many meetings the date filter matched.", count);
}
std::string transcriptLines(std::int64_t count)
{
    return Strings::plural("ask.transcript.lines", "Row opening a full transcript from an Ask answer, with its length.", count);
}
std::string incompleteSummaryTitle(std::int64_t count)
{
    return Strings::plural("summary.incomplete.title", "Banner heading when part of a meeting could not be transcribed.", count);
}
} // namespace CountCopy

namespace FeatureSwitchCopy {
std::string automaticRecordingTitle()
{
    return Strings::localized("settings.automaticRecording.title", "Label of the switch that records meetings without being asked.");
}
std::string automaticRecordingDescription()
{
    return Strings::localized("settings.automaticRecording.description", "What the automatic recording switch does. It starts on its own and stops on its own.");
}
std::string liveDraftTitle()
{
    return Strings::localized("settings.liveDraft.title", "Label of the switch that shows quick draft text while recording.");
}
std::string liveDraftDescription()
{
    return Strings::localized("settings.liveDraft.description", "Description under the switch that shows quick draft text while recording.");
}
std::string liveTranscriptTitle()
{
    return Strings::localized("settings.liveTranscript.title", "Label of the Settings switch that shows the transcript while a meeting records.");
}
std::string liveTranscriptDescription()
{
    return Strings::localized("settings.liveTranscript.description", "Description under the Settings switch that shows the transcript while a meeting records.");
}
std::string identifySpeakersTitle()
{
    return Strings::localized("settings.identifySpeakers.title", "Label of the switch that tells voices apart.");
}
std::string identifySpeakersDescription()
{
    return Strings::localized("settings.identifySpeakers.description", "What the speaker identification switch does.");
}
std::string summariesTitle()
{
    return Strings::localized("settings.summaries.title", "Label of the switch that writes meeting summaries.");
}
std::string summariesDescription()
{
    return Strings::localized("settings.summaries.description", "What a summary contains, under the summaries switch in the introduction.");
}
std::string summariesDescriptionLong()
{
    return Strings::localized("settings.summaries.descriptionLong", "What a summary contains, in Settings: the same opening as the introduction, plus when it is written.");
}
std::string summariesUnsupported()
{
    return Strings::localized("settings.unsupported.summaries", "Why the summaries switch is disabled: the model needs Apple Silicon.");
}
std::string summariesUnsupportedShort()
{
    return Strings::localized("onboarding.summaries.unsupported", "Why the summaries switch is disabled, said short because the row above names the feature.");
}
std::string launchAtLoginTitle()
{
    return Strings::localized("settings.launchAtLogin.title", "Label of the switch that registers Vellumo as a login item.");
}
std::string launchAtLoginPendingApproval()
{
    return Strings::localized("settings.launchAtLogin.pendingApproval", "Shown when macOS has taken the login-item registration but not yet approved it.");
}
std::string launchAtLoginReason()
{
    return Strings::localized("settings.launchAtLogin.reason", "Why launching at login matters: the app cannot catch a meeting it is not running for.");
}
std::string loginItemsAction()
{
    return Strings::localized("settings.loginItems.action", "Button opening the macOS Login Items pane.");
}
std::string loginItemsHelp()
{
    return Strings::localized("settings.loginItems.help", "Tooltip on the Open Login Items button, naming the System Settings path.");
}
} // namespace FeatureSwitchCopy

namespace Confirmations {
ConfirmationCopy moveVoice(const std::string& voiceName, const std::string& meetingTitle,
                           const std::optional<std::string>& targetName, bool createsPerson)
{
    ConfirmationCopy copy;
    copy.title = Strings::format("confirm.moveVoice.title",
                                 "Moving one meeting's voice to somebody else; the value is the meeting title.", {meetingTitle});
    copy.body = Strings::format("confirm.moveVoice.body", "What moving a voice changes, and that only this meeting is affected.",
                                {voiceName});
    if (!targetName)
        copy.confirm = Strings::localized("confirm.moveVoice.move", "Confirms a move before anybody has been picked.");
    else if (createsPerson)
        copy.confirm = Strings::format("confirm.moveVoice.createAndMove", "Confirms a move that also creates the person named.",
                                       {*targetName});
    else
        copy.confirm = Strings::format("confirm.moveVoice.moveTo", "Confirms a move, naming who the lines go to.", {*targetName});
    return copy;
}

ConfirmationCopy mergeVoice(const std::string& voiceName, const std::optional<std::string>& targetName)
{
    ConfirmationCopy copy;
    copy.title = Strings::format("confirm.mergeVoice.title", "Merging one voice into another; the value is the voice merged away.",
                                 {voiceName});
    copy.body = Strings::format("confirm.mergeVoice.body",
                                "What a merge does: what survives, what does not, and that there is no way back.", {voiceName});
    copy.confirm = targetName
        ? Strings::format("confirm.mergeVoice.mergeInto", "Confirms a merge, naming who the voice is merged into.", {*targetName})
        : Strings::localized("confirm.mergeVoice.merge", "Confirms a merge before a target has been picked.");
    return copy;
}

ConfirmationCopy deleteGroup(const std::string& groupName, std::optional<std::int64_t> meetingCount)
{
    ConfirmationCopy copy;
    copy.title = Strings::format("confirm.deleteGroup.title", "Deleting a meeting group; the value is its name.", {groupName});
    if (!meetingCount)
        copy.body = Strings::localized("confirm.deleteGroup.bodyUnknown", "Deleting a group when the meeting count could not be read.");
    else if (*meetingCount == 0)
        copy.body = Strings::localized("confirm.deleteGroup.bodyNone", "Deleting a group with nothing filed under it.");
    else
        copy.body = Strings::plural("confirm.deleteGroup.bodyCounted",
                                    "Deleting a group, naming how many meetings move to Uncategorised.", *meetingCount);
    copy.confirm = Strings::localized("confirm.deleteGroup.action", "Confirms deleting a meeting group.");
    return copy;
}

ConfirmationCopy deleteAll(std::int64_t recordings)
{
    ConfirmationCopy copy;
    copy.title = Strings::plural("confirm.deleteAll.title", "Deleting every recording, naming how many.", recordings);
    copy.body = Strings::plural("confirm.deleteAll.body", "What deleting every recording removes, and that it cannot be undone.",
                                recordings);
    copy.confirm = Strings::plural("confirm.deleteAll.action", "Confirms deleting every recording, naming how many.", recordings);
    return copy;
}

ConfirmationCopy deleteMeeting(const std::string& meetingTitle)
{
    ConfirmationCopy copy;
    copy.title = Strings::format("confirm.deleteMeeting.title", "Deleting one meeting; the value is its title.", {meetingTitle});
    copy.body = Strings::localized("confirm.deleteMeeting.body",
                                   "What deleting one meeting removes, in the same words the delete-all dialog uses.");
    copy.confirm = Strings::localized("confirm.deleteMeeting.action", "Confirms deleting one meeting.");
    return copy;
}

ConfirmationCopy deleteAskSession()
{
    ConfirmationCopy copy;
    copy.title = Strings::localized("confirm.deleteAskSession.title", "Deleting an Ask conversation.");
    copy.body = Strings::localized("confirm.deleteAskSession.body", "Deleting an Ask conversation: what goes and what stays.");
    copy.confirm = Strings::localized("confirm.deleteAskSession.action", "Confirms deleting an Ask conversation.");
    return copy;
}

ConfirmationCopy summariseAgain()
{
    ConfirmationCopy copy;
    copy.title = Strings::localized("confirm.summariseAgain.title", "Summarising again over an edited summary.");
    copy.body = Strings::localized("confirm.summariseAgain.body", "What summarising again costs: the user's own edits are set aside.");
    copy.confirm = Strings::localized("confirm.summariseAgain.action", "Confirms summarising again.");
    return copy;
}

ConfirmationCopy deletePerson(const std::string& name, bool isNamedPerson)
{
    ConfirmationCopy copy;
    copy.title = Strings::format("confirm.deletePerson.title", "Deleting a voice or named person; the value is the name.", {name});
    copy.body = isNamedPerson
        ? Strings::localized("confirm.deletePerson.bodyNamed",
                             "Deleting a named person: the name goes, the voices become unidentified again.")
        : Strings::localized("confirm.deletePerson.bodyUnnamed", "Deleting an unnamed voice, which comes back on the next read.");
    copy.confirm = Strings::localized("confirm.deletePerson.action", "Confirms deleting a voice or named person.");
    return copy;
}
} // namespace Confirmations

} // namespace vellumo::ui
