/*
 * Builds the value struct of each settings pane from one SettingsPageFacts snapshot. The functions
 * do not depend on one another and write nothing back, so they can be called in any order. Wording
 * and row rules come mostly from SettingsPresentation, while the choice of setting, check and
 * fallback is made here. A null store or model leads to default values instead of a failure. Where
 * a model is given it is read directly, which ties those calls to the main thread.
 */
#include "settings/SettingsSections.h"

#include "settings/SettingsCopy.h"
#include "settings/SettingsModel.h"

#include "settings/Settings.h"
#include "settings/SettingsStore.h"

namespace vellumo {

namespace Copy = ui::SettingsCopy;

namespace {

// The fallback serves two cases: no store at all, and the default handed to Settings::boolean. The
// values passed below equal the member defaults in the pane structs, so change both together.
bool flag(const SettingsPageFacts& facts, const char* key, bool fallback)
{
    return facts.store ? Settings::boolean(key, *facts.store, fallback) : fallback;
}

} // namespace

namespace SettingsSections {

std::string banner(const SettingsPageFacts& facts)
{
    return facts.model ? problemLine(facts.model->firstFailure()).value_or("") : std::string();
}

GeneralSettings general(const SettingsPageFacts& facts)
{
    using Login = SettingsModel::LoginState;
    const auto login = facts.model ? facts.model->loginItem() : Login::notRegistered;
    GeneralSettings general;
    // An entry waiting for approval counts as switched on, so the switch stays on while
    // launchDescription explains the wait.
    general.launchAtLogin = login != Login::notRegistered;
    general.pendingApproval = login == Login::pendingApproval;
    if (general.pendingApproval) general.launchDescription = Copy::launchAtLoginPendingApproval();
    general.batteryPause = flag(facts, Settings::Key::llmCorrectionRequiresPower, false);
    return general;
}

RecordingSettings recording(const SettingsPageFacts& facts)
{
    RecordingSettings recording;
    recording.automatic = facts.store ? Settings::automaticMeetingDetection(*facts.store) : false;
    // No store and no stored device both give an empty string, which is the value of the system
    // default option, so that option is the one selected.
    recording.microphone = facts.store ? facts.store->string(Settings::Key::microphoneDeviceUID).value_or("") : "";
    // Needs the stored device read just above, because a device that is not connected gets its own
    // disabled option.
    recording.microphones = microphoneOptions(facts.devices, recording.microphone);
    return recording;
}

TranscriptionSettings transcription(const SettingsPageFacts& facts)
{
    TranscriptionSettings transcription;
    transcription.transcribe = flag(facts, Settings::Key::transcriptionEnabled, true);
    transcription.diarize = flag(facts, Settings::Key::diarizeSpeakers, false);
    transcription.liveTranscript = facts.store ? Settings::liveTranscriptOn(*facts.store) : false;
    // Without a store the engine is taken to support live transcripts and transcribe is true, so
    // the switch is not greyed out. liveTranscript keeps the value read above whatever the reason
    // says.
    const auto reason = liveUnavailableReason(transcription.transcribe, facts.store ? engineSupportsLive(*facts.store) : true);
    transcription.liveDisabled = reason.has_value();
    transcription.liveDescription = reason.value_or(Copy::liveTranscriptDescription());
    transcription.liveDraft = flag(facts, Settings::Key::liveDraftEnabled, true);
    transcription.review = flag(facts, Settings::Key::llmCorrectionEnabled, false);
    return transcription;
}

McpSettings mcp(const SettingsPageFacts& facts)
{
    McpSettings mcp;
    mcp.enabled = flag(facts, Settings::Key::mcpServerEnabled, false);
    mcp.line = McpPresentation::line(mcp.enabled, facts.mcpStatus, facts.mcpToken);
    mcp.isTokenRevealed = facts.isTokenRevealed;
    // The line holds a token only while the server runs, so a revealed token is empty in other
    // states, whereas the mask is given in all of them.
    mcp.shownToken = facts.isTokenRevealed ? mcp.line.token : McpPresentation::maskedToken();
    if (mcp.line.kind == McpPresentation::Kind::running)
        mcp.clientConfig = McpPresentation::clientConfiguration(mcp.line.url, mcp.line.token);
    // A token being made while the server starts cannot be replaced yet.
    mcp.showsRegenerate = mcp.enabled && facts.mcpStatus.kind != McpPresentation::Status::Kind::starting;
    return mcp;
}

// The values are matched to SummarySettings by position: automatic, shareDrafts, semanticIndex.
// All three are bool, so a swapped pair would still compile.
SummarySettings summary(const SettingsPageFacts& facts)
{
    return {flag(facts, Settings::Key::automaticSummary, false), flag(facts, Settings::Key::shareDraftsAfterSummary, true),
            flag(facts, Settings::Key::semanticIndexEnabled, true)};
}

HelperSettings helper(const SettingsPageFacts& facts)
{
    HelperSettings helper;
    // Without a store no model is named, and featureRow receives an empty optional.
    const auto model = [&](HelperFeature feature) {
        return facts.store ? HelperSettingsSection::currentHelperModel(feature, *facts.store, facts.physicalMemory) : std::nullopt;
    };
    helper.summaries = HelperSettingsSection::featureRow(HelperFeature::summaries, facts.helperConnection, model(HelperFeature::summaries));
    helper.ask = HelperSettingsSection::featureRow(HelperFeature::ask, facts.helperConnection, model(HelperFeature::ask));
    helper.isBusy = facts.helperIsPending;
    helper.card = HelperToolPresentation::toolsCard(facts.helperConnection);
    // The confirmation stays unset when no tool choice is waiting for an answer, so its presence
    // tells the page to ask.
    if (const auto& request = facts.privacyRequest)
        helper.confirmation = HelperSettings::Confirmation{request->title(), request->body(), request->confirmTitle()};
    return helper;
}

PrivacySettings privacy(const SettingsPageFacts& facts)
{
    using Notifications = SettingsModel::NotificationPermission;
    PrivacySettings privacy;
    auto& microphone = privacy.microphone;
    microphone.title = Copy::privacyMicrophoneTitle();
    microphone.row = PermissionRow::microphone(facts.model ? facts.model->check(Check::Kind::microphone) : std::nullopt);
    microphone.pane = SystemSettingsPane::microphone;
    // Follows the row's kind, so button and text agree. Without a model there is no check, the row
    // becomes notRequested, and the button requests access with the matching help text.
    microphone.requests = microphone.row.kind == PermissionRow::Kind::notRequested;
    microphone.help = microphone.requests ? Copy::privacyMicrophoneRequest() : Copy::privacyMicrophoneOpen();

    privacy.systemAudio = {Copy::privacySystemAudioTitle(), PermissionRow::systemAudio(facts.model ? facts.model->check(Check::Kind::systemAudio) : std::nullopt),
                           SystemSettingsPane::screenCapture, false,
                           Copy::privacySystemAudioOpen()};
    // The false means that the button opens the settings, even for a permission not yet requested.
    privacy.notifications = {Copy::privacyNotificationsTitle(),
                             PermissionRow::notifications(facts.model ? facts.model->notifications() : Notifications::notRequested),
                             SystemSettingsPane::notifications, false, Copy::privacyNotificationsOpen()};
    privacy.analytics = flag(facts, Settings::Key::analyticsEnabled, true);
    return privacy;
}

StorageSettings storage(const SettingsPageFacts& facts)
{
    StorageSettings storage;
    storage.isConfirmingDelete = facts.isConfirmingDelete;
    // Without a model only isConfirmingDelete is filled; rows and confirmation texts stay empty.
    if (!facts.model) return storage;
    storage.rows = storageRows(*facts.model, facts.isChecking, facts.locale);
    // Read from the model again because the rows hold the count only as finished text.
    const long long count = facts.model->usage().count;
    storage.confirmTitle = Copy::deleteAllConfirmTitle(count);
    storage.confirmBody = Copy::deleteAllConfirmBody(count);
    storage.confirmAction = Copy::deleteAllConfirmAction(count);
    return storage;
}

AboutSettings about(const SettingsPageFacts& facts)
{
    AboutSettings about;
    about.version = versionText(facts.shortVersion, facts.build);
    about.isShowingRoster = facts.isShowingRoster;
    // The roster is filled even while it is hidden; isShowingRoster alone says whether it is
    // revealed.
    if (facts.store)
        for (auto& item : modelRoster(*facts.store, facts.physicalMemory)) {
            // The label must be made before the item is moved into the roster, since the move may
            // leave its strings empty.
            auto label = Copy::aboutRosterItem(item.phase, item.model);
            about.roster.push_back({std::move(item), std::move(label)});
        }
    return about;
}

} // namespace SettingsSections

} // namespace vellumo
