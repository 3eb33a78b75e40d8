#pragma once

#include "notifications/TranscriptionPromise.h"
#include "platform/UserNotificationCenter.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vellumo {

// One notification the system posts, with everything it carries.
struct VellumoNotification {
    enum class Kind { recordingStarted, recordingStopped, recordingFailedToStart, recordingNotFinalised, transcriptionFailed };
    enum class StopReason { meetingEnded, detectionDisabled, systemSleep, safetyLimit };
    enum class Action { openVellumo, openSystemSettings };

    struct RecordingStarted {
        std::string source;
        std::string session;
        bool operator==(const RecordingStarted&) const = default;
    };
    struct RecordingStopped {
        StopReason reason;
        std::optional<std::string> source;
        TranscriptionPromise promise;
        std::string session;
        bool operator==(const RecordingStopped&) const = default;
    };
    struct RecordingFailedToStart {
        bool microphoneDenied;
        bool operator==(const RecordingFailedToStart&) const = default;
    };
    struct RecordingNotFinalised {
        std::string atTime;
        std::string session;
        bool operator==(const RecordingNotFinalised&) const = default;
    };
    struct TranscriptionFailed {
        std::string session;
        bool operator==(const TranscriptionFailed&) const = default;
    };

    // Alternatives in the order of `Kind`.
    using Case = std::variant<RecordingStarted, RecordingStopped, RecordingFailedToStart, RecordingNotFinalised, TranscriptionFailed>;
    Case value;

    template <typename C, typename = std::enable_if_t<!std::is_same_v<std::decay_t<C>, VellumoNotification>>>
    VellumoNotification(C&& c) : value(std::forward<C>(c)) {}
    bool operator==(const VellumoNotification&) const = default;

    Kind kind() const { return static_cast<Kind>(value.index()); }

    // Data keys of a notification's user info.
    static constexpr const char* kindKey = "vellumo.kind";
    static constexpr const char* sessionKey = "vellumo.session";
    static constexpr const char* actionKey = "vellumo.action";

    static std::string_view kindID(Kind kind);
    static std::optional<Kind> kindFromID(std::string_view id);
    static std::string_view actionID(Action action);
    static std::optional<Action> actionFromID(std::string_view id);

    std::string title() const;
    std::optional<std::string> subtitle() const;
    std::string body() const;
    static std::string stopReasonText(StopReason reason, TranscriptionPromise promise);
    std::optional<std::string> session() const;
    std::optional<Action> action() const;
    NotificationUserInfo userInfo() const;
    std::string requestIdentifier() const;
    std::string threadIdentifier() const;
    static std::string categoryIdentifier(Action action);
    static std::string actionTitle(Action action);

    UserNotificationRequest request() const;

    // Builds and adds the request; a failure is logged (a safe and a sensitive
    // record), not returned. No centre: nothing happens.
    static void post(const VellumoNotification& notification, UserNotificationCenter* center);
    // Installs the delegate and one category per action, in action order.
    static void registerCategories(std::weak_ptr<UserNotificationDelegate> delegate, UserNotificationCenter* center);
    static std::vector<UserNotificationCategory> categories();
    // Asks for permission only when it was never decided.
    static void checkSettings(UserNotificationCenter* center);
};

} // namespace vellumo
