#pragma once

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vellumo {

// The platform's user-notification service as the core sees it: requests with
// texts, grouping and data, categories of action buttons, a delegate that is asked
// about presentation and told about the user's responses.

using NotificationUserInfo = std::map<std::string, std::string>;

enum class NotificationInterruptionLevel { passive, active };

struct UserNotificationContent {
    std::string title;
    std::optional<std::string> subtitle;
    std::string body;
    std::string threadIdentifier;
    NotificationInterruptionLevel interruptionLevel = NotificationInterruptionLevel::active;
    NotificationUserInfo userInfo;
    std::optional<std::string> categoryIdentifier;
    bool operator==(const UserNotificationContent&) const = default;
};

struct UserNotificationRequest {
    // A later request with the same identifier replaces the earlier notification.
    std::string identifier;
    UserNotificationContent content;
    bool operator==(const UserNotificationRequest&) const = default;
};

struct UserNotificationAction {
    std::string identifier;
    std::string title;
    // Brings the application to the front when chosen.
    bool foreground = true;
    bool operator==(const UserNotificationAction&) const = default;
};

struct UserNotificationCategory {
    std::string identifier;
    std::vector<UserNotificationAction> actions;
    bool operator==(const UserNotificationCategory&) const = default;
};

struct UserNotificationResponse {
    // The action chosen, `defaultActionIdentifier` for the body, or `dismissActionIdentifier`.
    std::string actionIdentifier;
    NotificationUserInfo userInfo;

    static constexpr const char* defaultActionIdentifier = "default";
    static constexpr const char* dismissActionIdentifier = "dismiss";
};

// How a notification arriving while the app runs is shown; nothing set means not shown.
struct NotificationPresentationOptions {
    bool banner = false;
    bool list = false;
    bool shown() const { return banner || list; }
    bool operator==(const NotificationPresentationOptions&) const = default;
};

enum class NotificationAuthorizationStatus { notDetermined, denied, authorized, provisional };

class UserNotificationDelegate {
public:
    virtual ~UserNotificationDelegate() = default;
    virtual NotificationPresentationOptions willPresent(const NotificationUserInfo& userInfo) = 0;
    virtual void didReceive(const UserNotificationResponse& response) = 0;
};

class UserNotificationCenter {
public:
    // Null when the request was added; otherwise the error the service reported.
    using AddCompletion = std::function<void(std::exception_ptr error)>;

    virtual ~UserNotificationCenter() = default;
    virtual void setDelegate(std::weak_ptr<UserNotificationDelegate> delegate) = 0;
    virtual void setCategories(std::vector<UserNotificationCategory> categories) = 0;
    virtual void add(UserNotificationRequest request, AddCompletion completion) = 0;
    virtual void getAuthorizationStatus(std::function<void(NotificationAuthorizationStatus)> completion) = 0;
    // Alerts only: no sound, no badge.
    virtual void requestAuthorization(std::function<void(bool granted)> completion) = 0;
};

} // namespace vellumo
