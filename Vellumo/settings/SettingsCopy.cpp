/*
 * Supplies the wording of the settings screens, one small function for each text. A call hands
 * Strings a key and a note describing the text, then returns the string that comes back; the
 * visible wording is not written here. Fixed texts go through localized, texts with inserted
 * values through format, and texts whose grammar depends on a number through plural. Nothing is
 * kept between calls, so a caller holding a returned string keeps that copy and must call again
 * for a fresh one. The functions do not call one another and need no particular order.
 */
#include "settings/SettingsCopy.h"

#include "Strings.h"
#include "common/CopyFormatting.h"

namespace vellumo::ui {

namespace SettingsCopy {
// Values are matched by position, so the diagnostic's name must come first and the detail second.
// Both are plain strings: swapped arguments still compile and only show up as a wrong sentence on
// screen. Both are passed on unchanged and must already be fit for display.
std::string problem(const std::string& diagnosticName, const std::string& failureDetail)
{
    return Strings::format("settings.problem", "A failed settings diagnostic: its name, then the failure detail.", {diagnosticName, failureDetail});
}
// Meant as the second argument of problem when a diagnostic has no detail of its own, so it has to
// read well inside that sentence and not only alone.
std::string problemNeedsAttention()
{
    return Strings::localized("settings.problem.needsAttention", "Fallback detail for a failed settings diagnostic.");
}
// Each pane heading has its own key, so rewording a heading leaves the row titles inside the pane
// alone, even where the words happen to match.
std::string sectionGeneral()
{
    return Strings::localized("settings.section.general", "Heading of the General pane.");
}
std::string sectionRecording()
{
    return Strings::localized("settings.section.recording", "Heading of the Recording pane.");
}
std::string sectionTranscription()
{
    return Strings::localized("settings.section.transcription", "Heading of the Transcription pane.");
}
std::string sectionTranscriptReview()
{
    return Strings::localized("settings.section.transcriptReview", "Heading of the Transcript review pane.");
}
std::string sectionSummaryAndAsk()
{
    return Strings::localized("settings.section.summaryAndAsk", "Heading of the summary and Ask pane.");
}
// Kept under a separate key from sectionSummaryAndAsk, so the spoken name can differ from the
// visible heading. If the pane is renamed, both entries need the change, or a screen reader
// announces something other than what is shown.
std::string sectionSummaryAndAskA11y()
{
    return Strings::localized("settings.section.summaryAndAsk.a11y", "Accessibility name of the summary and Ask pane.");
}
std::string sectionMcp()
{
    return Strings::localized("settings.section.mcp", "Heading of the MCP pane; a protocol name.");
}
std::string sectionPrivacy()
{
    return Strings::localized("settings.section.privacy", "Heading of the Privacy & Permissions pane.");
}
std::string sectionStorage()
{
    return Strings::localized("settings.section.storage", "Heading of the Storage pane.");
}
std::string sectionAbout()
{
    return Strings::localized("settings.section.about", "Heading of the About pane.");
}
std::string sectionMeetingGroups()
{
    return Strings::localized("settings.section.meetingGroups", "Heading of the meeting groups editor.");
}
std::string microphoneTitle()
{
    return Strings::localized("settings.microphone.title", "Title of the row choosing which microphone recordings use.");
}
std::string microphoneDescription()
{
    return Strings::localized("settings.microphone.description", "Description under the microphone picker.");
}
// A picker entry and not a device name: with this choice the microphone in use changes whenever
// the user picks another input in macOS.
std::string microphoneSystemDefault()
{
    return Strings::localized("settings.microphone.systemDefault", "Microphone picker option: follow macOS's selected input.");
}
// Takes no argument, so it cannot name the missing device; a row that should show which one is
// gone has to add the name itself.
std::string microphoneNotConnected()
{
    return Strings::localized("settings.microphone.notConnected", "Microphone picker label when the chosen device is unplugged.");
}
std::string batteryPauseTitle()
{
    return Strings::localized("settings.batteryPause.title", "Holds background work until the Mac is on power.");
}
// The wording must keep the exception for work started by hand, or the switch would seem to
// promise that nothing runs on battery.
std::string batteryPauseDescription()
{
    return Strings::localized("settings.batteryPause.description", "What the battery switch gates; work the user starts by hand is not gated.");
}
std::string transcribeAutomaticallyTitle()
{
    return Strings::localized("settings.transcribeAutomatically.title", "Transcribes recordings without being asked.");
}
std::string reviewTitle()
{
    return Strings::localized("settings.review.title", "Has a local model re-read each transcript.");
}
std::string reviewDescription()
{
    return Strings::localized("settings.review.description", "What transcript review does.");
}
// Review and indexing state the same hardware limit in separate texts, so each can name its own
// feature. A change to the requirement has to reach unsupportedSemanticIndex as well.
std::string unsupportedReview()
{
    return Strings::localized("settings.unsupported.review", "Transcript review needs Apple Silicon.");
}
std::string semanticIndexTitle()
{
    return Strings::localized("settings.semanticIndex.title", "Indexes meetings so Ask can search by meaning.");
}
std::string semanticIndexDescription()
{
    return Strings::localized("settings.semanticIndex.description", "What indexing buys, and that the first run works through the backlog.");
}
std::string unsupportedSemanticIndex()
{
    return Strings::localized("settings.unsupported.semanticIndex", "Indexing needs Apple Silicon.");
}
std::string mcpTitle()
{
    return Strings::localized("settings.mcp.title", "Serves meetings to Model Context Protocol clients.");
}
std::string mcpDescription()
{
    return Strings::localized("settings.mcp.description", "What switching the MCP server on allows.");
}
// Covers the wait after switching on, while mcpStatusNotRunning is for a server that is not coming
// up by itself. Exchanging them would leave the user waiting for nothing, or retrying too early.
std::string mcpStatusStarting()
{
    return Strings::localized("settings.mcp.status.starting", "The MCP server is starting.");
}
std::string mcpStatusNotRunning()
{
    return Strings::localized("settings.mcp.status.notRunning", "The MCP setting is on but the server is not running, with retry guidance.");
}
// Here there is no token to use at all, whereas after the failure in mcpFailureRotation the old
// token is still valid. The two texts therefore lead the user to different conclusions and must
// stay distinct.
std::string mcpFailureToken()
{
    return Strings::localized("settings.mcp.failure.token", "The MCP access token could not be created in Keychain.");
}
std::string mcpFailureRotation()
{
    return Strings::localized("settings.mcp.failure.rotation", "A new MCP token could not replace the old valid token.");
}
// Describes a state that can pass, so it has to read as a reason to try again and not as a final
// failure.
std::string mcpFailureIndexOpening()
{
    return Strings::localized("settings.mcp.failure.indexOpening", "The meeting index is not ready yet, with retry guidance.");
}
std::string mcpRegenerateTitle()
{
    return Strings::localized("settings.mcp.regenerate.title", "Issues a fresh MCP access token.");
}
// A new token replaces the old one, so clients that were set up earlier are affected. The text has
// to make that clear before the button from mcpRegenerateAction is pressed.
std::string mcpRegenerateDescription()
{
    return Strings::localized("settings.mcp.regenerate.description", "What regenerating costs every client holding the old token.");
}
std::string mcpRegenerateAction()
{
    return Strings::localized("settings.mcp.regenerate.action", "Button issuing a fresh MCP token.");
}
std::string mcpServer()
{
    return Strings::localized("settings.mcp.server", "Row naming the MCP server's state or address.");
}
std::string mcpTransport()
{
    return Strings::localized("settings.mcp.transport", "Row naming how MCP clients should connect.");
}
std::string mcpUrl()
{
    return Strings::localized("settings.mcp.url", "Row holding the address an MCP client connects to.");
}
// The value that goes beside the mcpTransport label. As a protocol name it should stay the same in
// every language.
std::string mcpTransportValue()
{
    return Strings::localized("settings.mcp.transportValue", "How MCP clients connect; a protocol name.");
}
// Only the label. The token is not a parameter here or in the description, masked, reveal and hide
// texts, so it does not enter a translated string through them.
std::string mcpToken()
{
    return Strings::localized("settings.mcp.token", "Row holding the MCP access token, shown masked.");
}
// A header name has to be sent exactly as the server expects it, so a translation may change the
// words around it but not the name itself.
std::string mcpTokenDescription()
{
    return Strings::localized("settings.mcp.token.description", "How a client sends the MCP token; an HTTP header name.");
}
std::string mcpTokenMasked()
{
    return Strings::localized("settings.mcp.token.masked", "Says why the masked token is not read out.");
}
// Goes with a permission that macOS can still prompt for. After a refusal the system does not show
// that prompt again, and the way forward is the path named by privacyMicrophoneOpen.
std::string privacyMicrophoneRequest()
{
    return Strings::localized("settings.privacy.microphone.request", "Raises the macOS microphone prompt.");
}
std::string privacyMicrophoneOpen()
{
    return Strings::localized("settings.privacy.microphone.open", "Names the System Settings path for the microphone.");
}
std::string privacySystemAudioOpen()
{
    return Strings::localized("settings.privacy.systemAudio.open", "Names the System Settings path for screen and system audio recording.");
}
std::string privacyNotificationsTitle()
{
    return Strings::localized("settings.privacy.notifications.title", "The notifications permission row.");
}
std::string privacyNotificationsOpen()
{
    return Strings::localized("settings.privacy.notifications.open", "Opens the macOS notification settings.");
}
std::string storageFolder()
{
    return Strings::localized("settings.storage.folder", "Row naming where recordings are kept.");
}
std::string storageLocation()
{
    return Strings::localized("settings.storage.location", "The recordings folder path.");
}
std::string storageRevealHelp()
{
    return Strings::localized("settings.storage.revealHelp", "Opens the recordings folder.");
}
std::string storageRecordings()
{
    return Strings::localized("settings.storage.recordings", "Row naming how many recordings there are.");
}
// States a finished result of zero, unlike storageChecking, which says the result is not known
// yet. Shown before the measurement ends, it would wrongly tell the user that nothing is stored.
std::string storageNoRecordings()
{
    return Strings::localized("settings.storage.noRecordings", "No recordings are stored on this Mac.");
}
// The count is passed as a number and not as ready text because the grammar depends on it: English
// needs one form for 1 and another for 2, and some languages have more. The result is a whole
// phrase that fits the first argument of storageUsage.
std::string storageSessionCount(std::int64_t count)
{
    return Strings::plural("settings.storage.sessionCount", "How many recording sessions are stored.", count);
}
// Joins two finished phrases and formats nothing itself. For three sessions,
// storageSessionCount(3) supplies the first argument and a size such as "1.2 GB" the second;
// swapping them compiles but reverses the sentence.
std::string storageUsage(const std::string& sessionCount, const std::string& totalSize)
{
    return Strings::format("settings.storage.usage", "A localized session count, then the total file size.", {sessionCount, totalSize});
}
std::string storageDeleteAllTitle()
{
    return Strings::localized("settings.storage.deleteAll.title", "Row offering to delete every recording.");
}
std::string storageDeleteAllDescription()
{
    return Strings::localized("settings.storage.deleteAll.description", "What deleting everything removes, and that it cannot be undone.");
}
std::string storageDeleteAllAction()
{
    return Strings::localized("settings.storage.deleteAll.action", "Deletes every recording, after a confirmation.");
}
// SettingsModel::deleteAllBlockedReason tests for a recording first, so when a recording and a
// transcription run together the user reads this text alone.
std::string storageDeleteAllBlockedRecording()
{
    return Strings::localized("settings.storage.deleteAll.blockedRecording", "Why recordings cannot be deleted during a recording.");
}
// Chosen by SettingsModel::deleteAllBlockedReason only when nothing is being recorded.
// deleteAllRecordings also stores it as the storage error, so it must make sense as an answer to a
// failed attempt too.
std::string storageDeleteAllBlockedTranscription()
{
    return Strings::localized("settings.storage.deleteAll.blockedTranscription", "Why recordings cannot be deleted during transcription.");
}
std::string aboutVersion()
{
    return Strings::localized("settings.about.version", "Row naming the running version of Vellumo.");
}
// Takes the place of the version number, so it has to read as a value next to the aboutVersion
// label.
std::string aboutUnknownVersion()
{
    return Strings::localized("settings.about.unknownVersion", "The version could not be read from the bundle.");
}
std::string aboutRosterTitle()
{
    return Strings::localized("settings.about.roster.title", "Heading of the panel listing which model does what.");
}
std::string aboutRosterDescription()
{
    return Strings::localized("settings.about.roster.description", "What the roster shows; every model runs on this Mac.");
}
std::string aboutRosterDone()
{
    return Strings::localized("settings.about.roster.done", "Closes the model roster panel.");
}
std::string noticeTitle()
{
    return Strings::localized("settings.notice.title", "Title of the message shown when no desktop settings program could be opened.");
}
std::string noticeDismiss()
{
    return Strings::localized("settings.notice.dismiss", "Button that closes a plain message in the settings.");
}
// The phase texts name a stage of work and not a particular model, so replacing a model leaves
// them as they are. Each of them fits the stage argument of aboutRosterItem.
std::string aboutPhaseTranscription()
{
    return Strings::localized("settings.about.phase.transcription", "The model that turns audio into words.");
}
std::string aboutPhaseVoiceIdentification()
{
    return Strings::localized("settings.about.phase.voiceIdentification", "The models that tell voices apart.");
}
std::string aboutPhaseTranscriptReview()
{
    return Strings::localized("settings.about.phase.transcriptReview", "The model that re-reads transcripts.");
}
std::string aboutPhaseSummaries()
{
    return Strings::localized("settings.about.phase.summaries", "The model that writes summaries.");
}
std::string aboutPhaseAsk()
{
    return Strings::localized("settings.about.phase.ask", "The model that answers questions.");
}
std::string aboutPhaseSemanticSearch()
{
    return Strings::localized("settings.about.phase.semanticSearch", "The model that indexes meetings by meaning.");
}
// The stage comes first and the model second, for example aboutPhaseAsk() followed by the model's
// name. The name is inserted as given, so it is not translated here.
std::string aboutRosterItem(const std::string& stage, const std::string& modelName)
{
    return Strings::format("settings.about.roster.item", "One roster row: the stage, then the model doing it.", {stage, modelName});
}
} // namespace SettingsCopy

namespace SettingsCopy {
// The message names the two ends of the range, not its size: 1000 and 1005 are passed as those two
// numbers, not as a count of 6.
std::string mcpPortsFailure(std::int64_t firstPort, std::int64_t lastPort)
{
    // std::int64_t is long on some platforms and long long on others; the casts give format the
    // same argument type on all of them.
    return Strings::format("settings.mcp.failure.ports",
                           "The MCP server could not start in its port range and points to the log.",
                           {static_cast<long long>(firstPort), static_cast<long long>(lastPort)});
}
// The key has no settings prefix, so its entry is not tied to this page. Look for other uses of
// the key before rewording it for a settings row.
std::string copyValue() { return Strings::localized("action.copy", "Puts a value on the clipboard."); }
} // namespace SettingsCopy

namespace SettingsCopy {
std::string pageAccessibleName()
{
    return Strings::localized("settings.pane.accessibleName", "Accessible name of the scrolling settings page.");
}
std::string cancel()
{
    return Strings::localized("settings.cancel", "Cancel button of a settings confirmation.");
}
// Follows copyValue on the same button, so the two should use the same verb; a much longer text
// here would make the button change width after a click.
std::string copied()
{
    return Strings::localized("settings.copied", "Label of a copy button right after it copied.");
}
// The key says Finder although the function does not. A key is an identifier that has to match its
// entry, so it cannot be renamed here alone.
std::string revealInFileManager()
{
    return Strings::localized("action.revealInFinder", "Shows a file or folder in the file manager.");
}
std::string launchAtLoginTitle()
{
    return Strings::localized("settings.launchAtLogin.title", "Switch that registers the application as a login item.");
}
// Registered is not yet the same as active: until the user approves, the entry does not start the
// application. SettingsModel::setLaunchAtLogin reads the state back after a change and does not
// assume success, so a waiting entry need not be shown as switched on.
std::string launchAtLoginPendingApproval()
{
    return Strings::localized("settings.launchAtLogin.pendingApproval", "Shown when the login entry still waits for the user's approval.");
}
std::string loginItemsAction()
{
    return Strings::localized("settings.loginItems.action", "Button opening the desktop's list of programs started at login.");
}
std::string loginItemsHelp()
{
    return Strings::localized("settings.loginItems.help", "Tooltip naming where the login items are managed.");
}
std::string automaticRecordingTitle()
{
    return Strings::localized("settings.automaticRecording.title", "Switch that records meetings without being asked.");
}
std::string automaticRecordingDescription()
{
    return Strings::localized("settings.automaticRecording.description", "Recording starts on its own and stops on its own.");
}
std::string identifySpeakersTitle()
{
    return Strings::localized("settings.identifySpeakers.title", "Switch that tells voices apart.");
}
std::string identifySpeakersDescription()
{
    return Strings::localized("settings.identifySpeakers.description", "What speaker identification does.");
}
std::string liveTranscriptTitle()
{
    return Strings::localized("settings.liveTranscript.title", "Switch that shows the transcript while a meeting records.");
}
std::string liveTranscriptDescription()
{
    return Strings::localized("settings.liveTranscript.description", "Explains the switch that shows the transcript while a meeting records.");
}
// The quick draft and the live transcript have separate switches, so the wording must let the user
// tell this one from liveTranscriptTitle.
std::string liveDraftTitle()
{
    return Strings::localized("settings.liveDraft.title", "Switch that shows quick draft text while recording.");
}
std::string liveDraftDescription()
{
    return Strings::localized("settings.liveDraft.description", "What the quick draft text is.");
}
std::string mcpTokenReveal()
{
    return Strings::localized("settings.mcp.token.reveal", "Button that shows the MCP access token in full.");
}
std::string mcpTokenHide()
{
    return Strings::localized("settings.mcp.token.hide", "Button that masks the MCP access token again.");
}
std::string mcpClientConfigTitle()
{
    return Strings::localized("settings.mcp.clientConfig.title", "Settings row title over a ready-made configuration for MCP clients.");
}
std::string mcpClientConfigDescription()
{
    return Strings::localized("settings.mcp.clientConfig.description", "Settings row description: paste this into an MCP client's configuration file.");
}
std::string summariesTitle()
{
    return Strings::localized("settings.summaries.title", "Switch that writes meeting summaries.");
}
// The key ends in descriptionLong, unlike the other description keys here, so a key guessed from
// the function's name would point to a different entry.
std::string summariesDescription()
{
    return Strings::localized("settings.summaries.descriptionLong", "What a summary contains and when it is written.");
}
std::string shareDraftsTitle()
{
    return Strings::localized("settings.shareDrafts.title", "Switch for writing the follow-up e-mail and minutes after each summary.");
}
std::string shareDraftsDescription()
{
    return Strings::localized("settings.shareDrafts.description", "What the follow-up drafts are.");
}
std::string privacyMicrophoneTitle()
{
    return Strings::localized("permission.microphone.title", "Name of the microphone permission.");
}
// Uses a key of its own for the settings row, while problemSystemAudioName reads
// permission.systemAudio.title. Rewording one does not change the other.
std::string privacySystemAudioTitle()
{
    return Strings::localized("permission.systemAudio.settingsTitle", "Title of the system audio row in Settings.");
}
// Together with analyticsDescription this is a statement to the user about what is sent, so both
// have to be revised when the collected data changes.
std::string analyticsTitle()
{
    return Strings::localized("settings.analytics.title", "Switch that sends anonymous usage data.");
}
std::string analyticsDescription()
{
    return Strings::localized("settings.analytics.description", "What usage analytics collects.");
}
std::string storageChecking()
{
    return Strings::localized("settings.storage.checking", "The recordings folder is still being measured.");
}
// Pausing keeps the part already received, and modelDownloadResume continues from there. Words
// such as cancel or restart would wrongly suggest that the data is lost.
std::string modelDownloadPause()
{
    return Strings::localized("modelDownload.pause", "Button that pauses a running model download; what arrived is kept.");
}
std::string modelDownloadResume()
{
    return Strings::localized("modelDownload.resume", "Button that continues a paused model download where it stopped.");
}
// The three state texts match the three results of SettingsModel::permission, where a provisional
// authorization also counts as allowed and therefore has no text of its own.
std::string permissionAllowed()
{
    return Strings::localized("permission.state.allowed", "A permission that is granted.");
}
std::string permissionDenied()
{
    return Strings::localized("permission.state.denied", "A permission that was refused.");
}
std::string permissionNotRequested()
{
    return Strings::localized("permission.state.notRequested", "A permission not asked for yet.");
}
std::string permissionOpenSystemSettings()
{
    return Strings::localized("permission.action.openSystemSettings", "Button that opens the desktop's settings for a permission.");
}
std::string permissionRequestAccess()
{
    return Strings::localized("permission.action.requestAccess", "Button that asks for a permission.");
}
std::string permissionMicrophoneDenied()
{
    return Strings::localized("permission.microphone.denied", "Vellumo cannot record until microphone access is enabled.");
}
// The loss here is partial, whereas permissionMicrophoneDenied describes a refusal that stops
// recording altogether. Similar wording would overstate this one or understate the other.
std::string permissionSystemAudioDenied()
{
    return Strings::localized("permission.systemAudio.denied",
                              "What is lost while system audio is refused: recording works, but only half of it.");
}
// Belongs with permissionSystemAudioDetail: this fills the place of the state, and the detail
// explains why no real one is shown. Using permissionAllowed or permissionDenied instead would
// claim knowledge the row does not have.
std::string permissionSystemAudioValue()
{
    return Strings::localized("permission.systemAudio.informationalValue", "The system audio permission's state in Settings.");
}
std::string permissionSystemAudioDetail()
{
    return Strings::localized("permission.systemAudio.informationalDetail", "Why the system audio row shows no real state.");
}
std::string permissionNotificationsDenied()
{
    return Strings::localized("permission.notifications.denied", "What is lost while notifications are refused.");
}
std::string problemSystemAudioName()
{
    return Strings::localized("permission.systemAudio.title", "Name of the system-audio permission.");
}
// The key sits in the doctor.check group, outside the settings keys. The text is a name only,
// which fits the first argument of problem.
std::string problemRecordingsFolderName()
{
    return Strings::localized("doctor.check.recordingsFolder", "Name of the recordings-folder diagnostic.");
}
// Names a cause the user removes by turning transcription on, while liveSwitchNeedsWhisper calls
// for another speech model. If both apply, solving one still leaves the switch grey.
std::string liveSwitchTranscriptionOff()
{
    return Strings::localized("live.switch.transcriptionOff", "The live-transcript switch is greyed out because transcription is turned off in Settings.");
}
std::string liveSwitchNeedsWhisper()
{
    return Strings::localized("live.switch.needsWhisper", "The live-transcript switch is greyed out because only the Whisper speech model can transcribe while recording.");
}
// The title, body and button should receive the same count, or their grammar could disagree within
// one dialog: 1 selects the singular in all three, 4 the plural.
// SettingsModel::canDeleteAllRecordings requires at least one recording, so 0 is not the ordinary
// case.
std::string deleteAllConfirmTitle(long long count)
{
    return Strings::plural("confirm.deleteAll.title", "Confirms deleting every recording, naming how many.", count);
}
std::string deleteAllConfirmBody(long long count)
{
    return Strings::plural("confirm.deleteAll.body", "What deleting every recording removes.", count);
}
// Takes long long where storageSessionCount takes std::int64_t. A long long holds at least 64
// bits, so the same count can be given to both without loss.
std::string deleteAllConfirmAction(long long count)
{
    return Strings::plural("confirm.deleteAll.action", "Deleting every recording, naming how many.", count);
}
} // namespace SettingsCopy

} // namespace vellumo::ui
