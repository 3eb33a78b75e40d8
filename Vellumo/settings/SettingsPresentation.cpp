/*
 * Turns recording checks, stored settings and server state into the finished texts, row kinds and
 * flags that the settings panes show. The functions take their input as arguments and return plain
 * values, so a pane is brought up to date by calling them again. What lasts between calls is the
 * fixed token mask and the click count that VersionClicks carries. The functions in
 * SettingsSections supply most of the input and place the results in the pane structs. storageRows
 * reads the SettingsModel directly, so it belongs on the main thread.
 */
#include "settings/SettingsPresentation.h"

#include "settings/ModelFilePresentation.h"
#include "settings/SettingsCopy.h"

#include "settings/Settings.h"

namespace vellumo {

namespace Copy = ui::SettingsCopy;

// An informational row carries no mark, since it states neither a grant nor a refusal.
RowStatus PermissionRow::status() const
{
    switch (kind) {
    case Kind::allowed: return RowStatus::done;
    case Kind::denied: return RowStatus::failed;
    case Kind::notRequested: return RowStatus::pending;
    case Kind::informational: return RowStatus::none;
    }
    return RowStatus::none;
}

// A missing check and a status that is neither ok nor fail both end as notRequested.
// SettingsSections::privacy reads that kind to decide that the button asks for access instead of
// opening the system settings.
PermissionRow PermissionRow::microphone(const std::optional<Check>& check)
{
    if (check && check->status.kind == CheckStatus::Kind::ok) return {Kind::allowed, Copy::permissionAllowed(), std::nullopt, std::nullopt};
    if (check && check->status.kind == CheckStatus::Kind::fail)
        return {Kind::denied, Copy::permissionDenied(),
                Copy::permissionMicrophoneDenied(),
                Copy::permissionOpenSystemSettings()};
    return {Kind::notRequested, Copy::permissionNotRequested(), std::nullopt,
            Copy::permissionRequestAccess()};
}

// Unlike the microphone row, this one keeps its settings button even when access is allowed, and
// an undecided check gives an informational row, not notRequested.
PermissionRow PermissionRow::systemAudio(const std::optional<Check>& check)
{
    if (check && check->status.kind == CheckStatus::Kind::ok)
        return {Kind::allowed, Copy::permissionAllowed(), std::nullopt, Copy::permissionOpenSystemSettings()};
    if (check && check->status.kind == CheckStatus::Kind::fail)
        return {Kind::denied, Copy::permissionDenied(), Copy::permissionSystemAudioDenied(),
                Copy::permissionOpenSystemSettings()};
    return {Kind::informational,
            Copy::permissionSystemAudioValue(),
            Copy::permissionSystemAudioDetail(),
            Copy::permissionOpenSystemSettings()};
}

PermissionRow PermissionRow::notifications(SettingsModel::NotificationPermission permission)
{
    using P = SettingsModel::NotificationPermission;
    switch (permission) {
    case P::allowed: return {Kind::allowed, Copy::permissionAllowed(), std::nullopt, std::nullopt};
    case P::notRequested: return {Kind::notRequested, Copy::permissionNotRequested(), std::nullopt, Copy::permissionOpenSystemSettings()};
    case P::denied:
        return {Kind::denied, Copy::permissionDenied(),
                Copy::permissionNotificationsDenied(),
                Copy::permissionOpenSystemSettings()};
    }
    return {};
}

// The switch outranks the server: with it off the result is the default, empty line, whatever the
// status says. A running server on port 8080 with a token gives a url ending in ":8080/mcp".
McpPresentation McpPresentation::line(bool switchOn, const Status& status, const std::optional<std::string>& token)
{
    if (!switchOn) return {};
    switch (status.kind) {
    case Status::Kind::off: return {Kind::switchedOnNotRunning, Copy::mcpStatusNotRunning(), {}, {}};
    case Status::Kind::starting: return {Kind::starting, Copy::mcpStatusStarting(), {}, {}};
    case Status::Kind::failed: return {Kind::failed, status.message, {}, {}};
    case Status::Kind::running:
        // Must come before the running line, which dereferences the token. A server without a
        // readable token is shown as failed.
        if (!token) return {Kind::failed, Copy::mcpFailureToken(), {}, {}};
        return {Kind::running, {}, "http://127.0.0.1:" + std::to_string(status.port) + "/mcp", *token};
    }
    return {};
}

// The mask has a fixed length, so it does not reveal how long the token is. It is built on the
// first call and lives until the program ends, so the returned reference stays valid.
const std::string& McpPresentation::maskedToken()
{
    static const std::string masked = [] {
        std::string circles;
        for (int i = 0; i < 8; ++i) circles += "\u25CF";
        return circles;
    }();
    return masked;
}

// Both values are spliced in as they are. SettingsSections::mcp calls this for a running line, the
// one kind that carries a url and a token.
std::string McpPresentation::clientConfiguration(const std::string& url, const std::string& token)
{
    // The address and token are ours (digits and URL-safe characters), so no escaping is needed.
    return "{\n  \"mcpServers\": {\n    \"vellumo\": {\n      \"type\": \"http\",\n      \"url\": \"" + url
        + "\",\n      \"headers\": { \"Authorization\": \"Bearer " + token + "\" }\n    }\n  }\n}";
}

std::string storageLine(long long count, std::int64_t bytes, const std::string& locale)
{
    // Bytes are ignored here: a count of 0 gives the no-recordings text even if bytes is above
    // zero.
    if (count <= 0) return Copy::storageNoRecordings();
    return Copy::storageUsage(Copy::storageSessionCount(count), fileByteCount(bytes, locale));
}

// Three states are tried in order: a failed folder, a measurement still under way, then the
// measured usage. The first two return early and so leave the delete row hidden.
StorageRows storageRows(const SettingsModel& model, bool isChecking, const std::string& locale)
{
    StorageRows rows;
    rows.location = model.recordingsRoot().string();
    const auto folder = model.check(Check::Kind::recordingsFolder);
    if (folder && folder->status.isFailure()) {
        rows.folderFailed = true;
        // An empty text still sets the optional, so the failed row appears even when the check
        // offers no remediation.
        rows.failedFolder = folder->remediation.value_or("");
        return rows;
    }
    // Until the measurement is in, usage may still be its default of zero, which would read as
    // having no recordings.
    if (isChecking) {
        rows.count = Copy::storageChecking();
        return rows;
    }
    const auto usage = model.usage();
    rows.count = storageLine(usage.count, usage.bytes, locale);
    if (usage.count >= 1) {
        rows.showsDelete = true;
        // One description is shown, by priority: a storage error, then the reason deleting is
        // blocked, then the ordinary explanation.
        if (model.storageError())
            rows.deleteDescription = *model.storageError();
        else if (auto blocked = model.deleteAllBlockedReason())
            rows.deleteDescription = *blocked;
        else
            rows.deleteDescription = Copy::storageDeleteAllDescription();
        // Asked of the model separately from the description, so an error text does not by itself
        // disable the button.
        rows.canDelete = model.canDeleteAllRecordings();
    }
    return rows;
}

std::optional<std::string> problemLine(const std::optional<Check>& failure)
{
    if (!failure) return std::nullopt;
    std::string name;
    switch (failure->kind) {
    case Check::Kind::microphone: name = Copy::privacyMicrophoneTitle(); break;
    case Check::Kind::systemAudio: name = Copy::problemSystemAudioName(); break;
    case Check::Kind::recordingsFolder:
        name = Copy::problemRecordingsFolderName();
        break;
    }
    // Capitalised word by word.
    bool start = true;
    // Works on bytes and changes only a to z, so the bytes of multi-byte UTF-8 letters pass
    // through untouched. Only a space starts a new word: "system audio" becomes "System Audio",
    // while "built-in" becomes "Built-in".
    for (char& c : name) {
        if (start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        start = c == ' ';
    }
    const std::string detail = failure->status.failureMessage().value_or(Copy::problemNeedsAttention());
    return Copy::problem(name, detail);
}

// With transcription off and an unsuitable engine both true, transcription is named, as the engine
// matters only once transcription is on.
std::optional<std::string> liveUnavailableReason(bool transcribe, bool engineSupportsLive)
{
    if (!transcribe)
        return Copy::liveSwitchTranscriptionOff();
    if (engineSupportsLive) return std::nullopt;
    return Copy::liveSwitchNeedsWhisper();
}

bool engineSupportsLive(const SettingsStore& store)
{
    const auto engine = Settings::transcriptionEngine(store);
    return engine == TranscriptionEngineKind::whisper || engine == TranscriptionEngineKind::whisperF16;
}

// With devices a and b and a stored c, the options are the system default, a, b and a disabled c.
// With b stored, the last one is left out.
std::vector<MicrophoneOption> microphoneOptions(const std::vector<AudioInputDevice>& devices, const std::string& stored)
{
    std::vector<MicrophoneOption> options{{"", Copy::microphoneSystemDefault(), false}};
    bool found = false;
    for (const auto& device : devices) {
        options.push_back({device.uid, device.name, false});
        found = found || device.uid == stored;
    }
    // Keeps an entry whose value matches the stored device, so the picker can still show the
    // choice. An empty stored value needs none, because the first option already has the empty
    // value.
    if (!stored.empty() && !found) options.push_back({stored, Copy::microphoneNotConnected(), true});
    return options;
}

// The halves fall back independently, so a known version with no build still shows the version.
std::string versionText(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build)
{
    const std::string unknown = Copy::aboutUnknownVersion();
    return shortVersion.value_or(unknown) + " (" + build.value_or(unknown) + ")";
}

bool VersionClicks::click()
{
    // Counts before comparing: clicks one to four return false, the fifth returns true and resets
    // the count, and the sixth counts as one again.
    if (++count < 5) return false;
    count = 0;
    return true;
}

// Transcription, review, summaries and Ask follow the stored settings; voice identification and
// semantic search have fixed names that must be edited here if those models change.
std::vector<ModelRosterItem> modelRoster(const SettingsStore& store, std::uint64_t physicalMemory)
{
    std::string transcription;
    switch (Settings::transcriptionEngine(store)) {
    case TranscriptionEngineKind::parakeet: transcription = "Parakeet TDT 0.6B v3"; break;
    case TranscriptionEngineKind::whisper: transcription = "Whisper large-v3 (q5_0)"; break;
    case TranscriptionEngineKind::whisperF16: transcription = "Whisper large-v3 (f16)"; break;
    }
    auto name = [](LanguageModelKind kind) { return std::string(displayName(kind)); };
    return {
        {Copy::aboutPhaseTranscription(), transcription, "audioLines"},
        {Copy::aboutPhaseVoiceIdentification(), "Pyannote + WeSpeaker \u00B7 VBx", "users"},
        {Copy::aboutPhaseTranscriptReview(), name(Settings::languageModel(store, physicalMemory)), "squareCheck"},
        {Copy::aboutPhaseSummaries(), name(Settings::summaryLanguageModel(store, physicalMemory)), "alignLeft"},
        {Copy::aboutPhaseAsk(), name(Settings::askLanguageModel(store, physicalMemory)), "messageSquareText"},
        {Copy::aboutPhaseSemanticSearch(), "EmbeddingGemma 300M \u00B7 4-bit", "search"},
    };
}

} // namespace vellumo
