#pragma once

#include "notifications/VellumoNotification.h"

#include <optional>
#include <string>
#include <variant>

namespace vellumo {

// Reading a delivered notification's data back. Missing keys and unknown ids give nothing.
struct NotificationPayload {
    static std::optional<VellumoNotification::Kind> kind(const NotificationUserInfo& userInfo);
    static std::optional<std::string> session(const NotificationUserInfo& userInfo);
    static std::optional<VellumoNotification::Action> action(const NotificationUserInfo& userInfo);
};

// Whether a notification is shown while the app is in front.
struct NotificationPresentation {
    enum class Decision { present, presentQuietly, suppress };
    static bool isProblem(VellumoNotification::Kind kind);
    static Decision decide(std::optional<VellumoNotification::Kind> kind, bool appInFront);
};

// Where a tapped notification leads.
struct NotificationRoute {
    struct OpenMeeting {
        std::string session;
        bool operator==(const OpenMeeting&) const = default;
    };
    struct OpenWindow {
        bool operator==(const OpenWindow&) const = default;
    };
    struct OpenSystemSettings {
        bool operator==(const OpenSystemSettings&) const = default;
    };
    struct Ignore {
        bool operator==(const Ignore&) const = default;
    };
    std::variant<OpenMeeting, OpenWindow, OpenSystemSettings, Ignore> value;

    static NotificationRoute openMeeting(std::string session) { return {OpenMeeting{std::move(session)}}; }
    static NotificationRoute openWindow() { return {OpenWindow{}}; }
    static NotificationRoute openSystemSettings() { return {OpenSystemSettings{}}; }
    static NotificationRoute ignore() { return {Ignore{}}; }

    bool operator==(const NotificationRoute&) const = default;
};

struct NotificationRouting {
    static NotificationRoute route(std::optional<VellumoNotification::Kind> kind, std::optional<VellumoNotification::Action> action,
                                   const std::optional<std::string>& session, bool dismissed);
};

// When to ask for permission to notify.
struct NotificationPermissionMoment {
    static bool shouldAsk(bool occasion, bool askedAlreadyThisLaunch, bool stoppingForShutdown, bool stoppingForSleep,
                          bool underUITestLaunch);
    static bool needsRequest(NotificationAuthorizationStatus status);
};

} // namespace vellumo
