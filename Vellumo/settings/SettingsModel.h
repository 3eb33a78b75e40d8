#pragma once

#include "audio/RecordingDoctor.h"
#include "foundation/Observed.h"
#include "platform/UserNotificationCenter.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

class MainThread;

// What the settings page shows that is no plain setting: the recording checks, how much the
// recordings folder holds, the login entry, the notification permission, and the actions
// that change them. Main thread only; the checks, the measuring and the permission query
// run off it and hand their results back.
class SettingsModel : public std::enable_shared_from_this<SettingsModel> {
public:
    enum class LoginState { notRegistered, pendingApproval, enabled };
    enum class NotificationPermission { allowed, notRequested, denied };
    struct Usage {
        long long count = 0;
        std::int64_t bytes = 0;
        bool operator==(const Usage&) const = default;
    };

    struct Dependencies {
        // Blocking; run off the main thread.
        std::function<std::vector<Check>(const std::filesystem::path& root)> runChecks;
        std::function<Usage(const std::filesystem::path& root)> measure;
        std::function<void(std::function<void(NotificationAuthorizationStatus)>)> notificationStatus;
        // Asks for microphone access and returns once answered; blocking.
        std::function<void()> requestMicrophoneAccess;
        // Main thread.
        std::function<LoginState()> loginState;
        // May throw; the state read afterwards is what counts.
        std::function<void(bool)> setLoginItem;
        // Removes every session folder, stopping at the first failure (thrown).
        std::function<void(const std::filesystem::path& root)> deleteAllSessions;
        std::function<bool()> isRecording;
        std::function<bool()> isTranscribing;
        // Runs blocking work off the main thread; none: a thread of its own.
        std::function<void(std::function<void()>)> runInBackground;
    };

    static std::shared_ptr<SettingsModel> make(std::filesystem::path recordingsRoot, MainThread& mainThread, Dependencies dependencies);

    static NotificationPermission permission(NotificationAuthorizationStatus status);

    const std::filesystem::path& recordingsRoot() const { return root_; }

    Observed<std::vector<Check>> checks;
    Observed<Usage> usage;
    Observed<LoginState> loginItem{LoginState::notRegistered};
    Observed<NotificationPermission> notifications{NotificationPermission::notRequested};
    Observed<std::optional<std::string>> storageError;
    // Installed by the window: the recordings were deleted (main thread).
    std::function<void()> onRecordingsDeleted;

    // Re-reads the checks and the usage, then the login entry and the notification
    // permission; `done` runs on the main thread once everything was applied.
    void refresh(std::function<void()> done = {});
    void requestMicrophoneAccess(std::function<void()> done = {});
    void setLaunchAtLogin(bool enabled);

    std::optional<Check> check(Check::Kind kind) const;
    std::optional<Check> firstFailure() const;
    bool canDeleteAllRecordings() const;
    std::optional<std::string> deleteAllBlockedReason() const;
    void deleteAllRecordings();

private:
    SettingsModel(std::filesystem::path recordingsRoot, MainThread& mainThread, Dependencies dependencies);
    void background(std::function<void()> work);
    void post(std::function<void(SettingsModel&)> work);

    std::filesystem::path root_;
    MainThread& mainThread_;
    Dependencies dependencies_;
};

} // namespace vellumo
