#pragma once

#include "settings/SettingsPresentation.h"

#include "helper/HelperSettingsSection.h"
#include "helper/HelperToolPresentation.h"
#include "helper/SystemSettingsLinks.h"

#include "audio/AudioInputDevices.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class SettingsModel;
class SettingsStore;

// What the settings page is read from at one moment: the stored settings, the settings model,
// what the page's services answered, and the page's own state (the token shown in full, the
// Helper confirmation open). Any pointer may be null: the page then shows its defaults.
struct SettingsPageFacts {
    const SettingsStore* store = nullptr;
    const SettingsModel* model = nullptr;
    std::uint64_t physicalMemory = 0;
    std::vector<AudioInputDevice> devices;
    McpPresentation::Status mcpStatus;
    std::optional<std::string> mcpToken;
    bool isTokenRevealed = false;
    bool isConfirmingDelete = false;
    bool isShowingRoster = false;
    HelperConnection helperConnection;
    bool helperIsPending = false;
    std::optional<HelperPrivacyRequest> privacyRequest;
    // The storage figures wait for the first measurement after the page is shown.
    bool isChecking = true;
    std::optional<std::string> shortVersion;
    std::optional<std::string> build;
    std::string locale;
};

// The General pane: the login entry and the battery pause.
struct GeneralSettings {
    bool launchAtLogin = false;
    bool pendingApproval = false;
    std::string launchDescription; // empty unless the login entry waits for approval
    bool batteryPause = false;
    bool operator==(const GeneralSettings&) const = default;
};

// The Recording pane.
struct RecordingSettings {
    bool automatic = false;
    std::vector<MicrophoneOption> microphones;
    std::string microphone; // the stored device; empty: the system default
    bool operator==(const RecordingSettings&) const = default;
};

// The Transcription pane and the transcript review pane under it.
struct TranscriptionSettings {
    bool transcribe = true;
    bool diarize = false;
    bool liveTranscript = false;
    bool liveDisabled = false;
    std::string liveDescription; // why the live switch is greyed out, else what it does
    bool liveDraft = true;
    bool review = false;
    bool operator==(const TranscriptionSettings&) const = default;
};

// The MCP pane below its switch.
struct McpSettings {
    bool enabled = false;
    McpPresentation line;
    std::string shownToken;   // the token, or its mask until the user asks to see it
    bool isTokenRevealed = false;
    std::string clientConfig; // only while the server runs
    bool showsRegenerate = false;
    bool operator==(const McpSettings&) const = default;
};

// The Summary and Ask pane's switches.
struct SummarySettings {
    bool automatic = false;
    bool shareDrafts = true;
    bool semanticIndex = true;
    bool operator==(const SummarySettings&) const = default;
};

// Which model runs summaries and Ask, the Helper's tools card, and the confirmation that
// choosing a tool opened.
struct HelperSettings {
    HelperFeatureRow summaries;
    HelperFeatureRow ask;
    bool isBusy = false;
    std::optional<HelperToolsCard> card;
    struct Confirmation {
        std::string title;
        std::string body;
        std::string confirm;
        bool operator==(const Confirmation&) const = default;
    };
    std::optional<Confirmation> confirmation;
    bool operator==(const HelperSettings&) const = default;
};

// One permission row of the privacy pane, with what its button does.
struct PermissionLine {
    std::string title;
    PermissionRow row;
    SystemSettingsPane pane = SystemSettingsPane::microphone;
    // The microphone's first ask is a request; every other button opens the desktop's settings.
    bool requests = false;
    std::string help; // the button's description
    bool operator==(const PermissionLine&) const = default;
};

struct PrivacySettings {
    PermissionLine microphone;
    PermissionLine systemAudio;
    PermissionLine notifications;
    bool analytics = true;
    bool operator==(const PrivacySettings&) const = default;
};

// The Storage pane, and the texts of its delete-all confirmation (they name the count).
struct StorageSettings {
    StorageRows rows;
    std::string confirmTitle;
    std::string confirmBody;
    std::string confirmAction;
    bool isConfirmingDelete = false;
    bool operator==(const StorageSettings&) const = default;
};

// The About pane and the model roster its version row reveals.
struct AboutSettings {
    struct RosterLine {
        ModelRosterItem item;
        std::string label; // the line as a screen reader reads it
        bool operator==(const RosterLine&) const = default;
    };
    std::string version;
    std::vector<RosterLine> roster;
    bool isShowingRoster = false;
    bool operator==(const AboutSettings&) const = default;
};

// Each pane of the settings page as it shows the facts.
namespace SettingsSections {
// The first failed check, over the page; empty when none failed.
std::string banner(const SettingsPageFacts& facts);
GeneralSettings general(const SettingsPageFacts& facts);
RecordingSettings recording(const SettingsPageFacts& facts);
TranscriptionSettings transcription(const SettingsPageFacts& facts);
McpSettings mcp(const SettingsPageFacts& facts);
SummarySettings summary(const SettingsPageFacts& facts);
HelperSettings helper(const SettingsPageFacts& facts);
PrivacySettings privacy(const SettingsPageFacts& facts);
StorageSettings storage(const SettingsPageFacts& facts);
AboutSettings about(const SettingsPageFacts& facts);
} // namespace SettingsSections

} // namespace vellumo
