/*
 * Declares the texts of the settings screens as free functions that return finished strings by
 * value, so callers own what they get and need to know neither keys nor the lookup behind them.
 * Most take no argument; the rest insert names, port numbers or counts. None takes a locale, so a
 * caller cannot ask for a particular language here. The namespace is reopened several times but
 * forms a single set of names, and a new text needs both a declaration here and a definition in
 * the source file.
 */
#pragma once

#include <cstdint>
#include <string>

namespace vellumo::ui {

namespace SettingsCopy {
// An empty failureDetail is not replaced, which leaves a gap in the sentence; pass
// problemNeedsAttention() when there is no detail.
std::string problem(const std::string& diagnosticName, const std::string& failureDetail);
std::string problemNeedsAttention();
std::string sectionGeneral();
std::string sectionRecording();
std::string sectionTranscription();
std::string sectionTranscriptReview();
std::string sectionSummaryAndAsk();
std::string sectionSummaryAndAskA11y();
std::string sectionMcp();
std::string sectionPrivacy();
std::string sectionStorage();
std::string sectionAbout();
std::string sectionMeetingGroups();
std::string microphoneTitle();
std::string microphoneDescription();
std::string microphoneSystemDefault();
std::string microphoneNotConnected();
std::string batteryPauseTitle();
std::string batteryPauseDescription();
std::string transcribeAutomaticallyTitle();
std::string reviewTitle();
std::string reviewDescription();
std::string unsupportedReview();
std::string semanticIndexTitle();
std::string semanticIndexDescription();
std::string unsupportedSemanticIndex();
std::string mcpTitle();
std::string mcpDescription();
std::string mcpStatusStarting();
std::string mcpStatusNotRunning();
std::string mcpFailureToken();
std::string mcpFailureRotation();
std::string mcpFailureIndexOpening();
std::string mcpRegenerateTitle();
std::string mcpRegenerateDescription();
std::string mcpRegenerateAction();
std::string mcpServer();
std::string mcpTransport();
std::string mcpUrl();
std::string mcpTransportValue();
std::string mcpToken();
std::string mcpTokenDescription();
std::string mcpTokenMasked();
std::string privacyMicrophoneRequest();
std::string privacyMicrophoneOpen();
std::string privacySystemAudioOpen();
std::string privacyNotificationsTitle();
std::string privacyNotificationsOpen();
std::string storageFolder();
std::string storageLocation();
std::string storageRevealHelp();
std::string storageRecordings();
std::string storageNoRecordings();
// The range is not checked, so the caller has to pass a count of zero or more.
std::string storageSessionCount(std::int64_t count);
// Despite its name, sessionCount is text and not a number: pass the phrase returned by
// storageSessionCount.
std::string storageUsage(const std::string& sessionCount, const std::string& totalSize);
std::string storageDeleteAllTitle();
std::string storageDeleteAllDescription();
std::string storageDeleteAllAction();
std::string storageDeleteAllBlockedRecording();
std::string storageDeleteAllBlockedTranscription();
std::string aboutVersion();
std::string aboutUnknownVersion();
std::string aboutRosterTitle();
std::string aboutRosterDescription();
std::string aboutRosterDone();
std::string noticeTitle();
std::string noticeDismiss();
std::string aboutPhaseTranscription();
std::string aboutPhaseVoiceIdentification();
std::string aboutPhaseTranscriptReview();
std::string aboutPhaseSummaries();
std::string aboutPhaseAsk();
std::string aboutPhaseSemanticSearch();
std::string aboutRosterItem(const std::string& stage, const std::string& modelName);
} // namespace SettingsCopy

namespace SettingsCopy {
// The order of the ports is not checked; a caller that passes the higher one first gets a reversed
// range in the message.
std::string mcpPortsFailure(std::int64_t firstPort, std::int64_t lastPort);
std::string copyValue();
} // namespace SettingsCopy

// The words of the page's switches, rows and buttons.
namespace SettingsCopy {
std::string pageAccessibleName();
std::string cancel();
std::string copied();
std::string revealInFileManager();
std::string launchAtLoginTitle();
// A state of the login entry and not an error, so it belongs with the switch and with
// loginItemsAction, which leads to where the entry is managed.
std::string launchAtLoginPendingApproval();
std::string loginItemsAction();
std::string loginItemsHelp();
std::string automaticRecordingTitle();
std::string automaticRecordingDescription();
std::string identifySpeakersTitle();
std::string identifySpeakersDescription();
std::string liveTranscriptTitle();
std::string liveTranscriptDescription();
std::string liveDraftTitle();
std::string liveDraftDescription();
std::string mcpTokenReveal();
std::string mcpTokenHide();
std::string mcpClientConfigTitle();
std::string mcpClientConfigDescription();
std::string summariesTitle();
std::string summariesDescription();
std::string shareDraftsTitle();
std::string shareDraftsDescription();
std::string privacyMicrophoneTitle();
std::string privacySystemAudioTitle();
std::string analyticsTitle();
std::string analyticsDescription();
std::string storageChecking();
// Read the count once and pass that value to all three confirmation texts; a refresh between
// separate reads could make the dialog contradict itself.
std::string deleteAllConfirmTitle(long long count);
std::string deleteAllConfirmBody(long long count);
std::string deleteAllConfirmAction(long long count);
std::string modelDownloadPause();
std::string modelDownloadResume();
std::string permissionAllowed();
std::string permissionDenied();
std::string permissionNotRequested();
std::string permissionOpenSystemSettings();
std::string permissionRequestAccess();
std::string permissionMicrophoneDenied();
std::string permissionSystemAudioDenied();
std::string permissionSystemAudioValue();
std::string permissionSystemAudioDetail();
std::string permissionNotificationsDenied();
std::string problemSystemAudioName();
std::string problemRecordingsFolderName();
// This and the next text explain a switch that cannot be used, so they belong beside it only while
// it is greyed out.
std::string liveSwitchTranscriptionOff();
std::string liveSwitchNeedsWhisper();
} // namespace SettingsCopy

} // namespace vellumo::ui
