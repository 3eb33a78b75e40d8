#pragma once

#include "settings/SettingsModel.h"

#include "audio/AudioInputDevices.h"
#include "models/LanguageModelKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class SettingsStore;

// The status mark a settings row carries.
enum class RowStatus { none, done, failed, pending };

// What a permission row of the privacy pane shows.
struct PermissionRow {
    enum class Kind { allowed, denied, notRequested, informational };
    Kind kind = Kind::notRequested;
    std::string value;
    std::optional<std::string> detail;
    std::optional<std::string> action; // the button's title; none: no button
    bool operator==(const PermissionRow&) const = default;

    RowStatus status() const;
    static PermissionRow microphone(const std::optional<Check>& check);
    // From the recording check of the system audio, in the introduction's words: allowed when
    // the sound server lets it be recorded, not allowed when it refuses; before the check has
    // answered, a note that it is checked when recording starts.
    static PermissionRow systemAudio(const std::optional<Check>& check);
    static PermissionRow notifications(SettingsModel::NotificationPermission permission);
};

// What the MCP pane shows below its switch.
struct McpPresentation {
    enum class Kind { off, switchedOnNotRunning, starting, running, failed };
    Kind kind = Kind::off;
    std::string message;            // switchedOnNotRunning, starting, failed
    std::string url;                // running
    std::string token;              // running
    bool operator==(const McpPresentation&) const = default;

    struct Status {
        enum class Kind { off, starting, running, failed };
        Kind kind = Kind::off;
        int port = 0;
        std::string message;
    };
    static McpPresentation line(bool switchOn, const Status& status, const std::optional<std::string>& token);
    static const std::string& maskedToken();
    // A client configuration naming the address and the token header, for clients that read
    // a JSON server list.
    static std::string clientConfiguration(const std::string& url, const std::string& token);
};

// The rows of the storage pane, top to bottom.
struct StorageRows {
    std::optional<std::string> failedFolder; // the folder row with its remediation (may be empty)
    bool folderFailed = false;
    std::string location;
    std::optional<std::string> count;        // none: no count row
    bool showsDelete = false;
    std::string deleteDescription;
    bool canDelete = false;
    bool operator==(const StorageRows&) const = default;
};
StorageRows storageRows(const SettingsModel& model, bool isChecking, const std::string& locale);
std::string storageLine(long long count, std::int64_t bytes, const std::string& locale);

// The first failed check as the page's banner line, or none.
std::optional<std::string> problemLine(const std::optional<Check>& failure);

// Why the live transcript switch is greyed out, or none.
std::optional<std::string> liveUnavailableReason(bool transcribe, bool engineSupportsLive);
bool engineSupportsLive(const SettingsStore& store);

// The microphone picker: the system default, each device, then a stored device that is not
// connected (disabled).
struct MicrophoneOption {
    std::string value;
    std::string label;
    bool isDisabled = false;
    bool operator==(const MicrophoneOption&) const = default;
};
std::vector<MicrophoneOption> microphoneOptions(const std::vector<AudioInputDevice>& devices, const std::string& stored);

// "1.4 (140)": either half unreadable shows the unreadable-version text.
std::string versionText(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build);
// Five clicks on the version reveal the model roster; the count then starts again.
struct VersionClicks {
    int count = 0;
    bool click(); // true when this click reveals the roster
};

struct ModelRosterItem {
    std::string phase;
    std::string model;
    std::string icon;
    bool operator==(const ModelRosterItem&) const = default;
};
std::vector<ModelRosterItem> modelRoster(const SettingsStore& store, std::uint64_t physicalMemory);

} // namespace vellumo
