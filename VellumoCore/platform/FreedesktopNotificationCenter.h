#pragma once

#include "platform/SystemBus.h"
#include "platform/UserNotificationCenter.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

typedef struct sd_bus sd_bus;
typedef struct sd_bus_message sd_bus_message;
typedef struct sd_bus_slot sd_bus_slot;

namespace vellumo {

// A failure reported by the notification service or the bus.
class NotificationServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user-notification centre over the freedesktop notification service
// (org.freedesktop.Notifications on the session bus), through sd-bus.
//  - A category becomes the notification's action list ("default" for the body,
//    then each action id with its title).
//  - A request identifier seen before replaces the earlier notification (replaces_id).
//  - ActionInvoked and NotificationClosed (dismissed by the user) become responses for
//    the delegate, carrying the data the request was posted with.
// All bus work runs on one thread of its own; the delegate is called there.
class FreedesktopNotificationCenter : public UserNotificationCenter {
public:
    // Connects to the given bus address, or to the user's session bus.
    explicit FreedesktopNotificationCenter(std::optional<std::string> busAddress = std::nullopt,
                                           std::string applicationName = "Vellumo");
    ~FreedesktopNotificationCenter() override;
    FreedesktopNotificationCenter(const FreedesktopNotificationCenter&) = delete;
    FreedesktopNotificationCenter& operator=(const FreedesktopNotificationCenter&) = delete;

    bool connected() const { return bus_ != nullptr; }

    void setDelegate(std::weak_ptr<UserNotificationDelegate> delegate) override;
    void setCategories(std::vector<UserNotificationCategory> categories) override;
    void add(UserNotificationRequest request, AddCompletion completion) override;
    // There is no permission to ask for: a reachable service counts as authorised.
    void getAuthorizationStatus(std::function<void(NotificationAuthorizationStatus)> completion) override;
    void requestAuthorization(std::function<void(bool granted)> completion) override;

    // Waits until the bus thread has run everything queued so far (tests, shutdown).
    void drain();

private:
    struct Shown {
        std::string requestIdentifier;
        NotificationUserInfo userInfo;
        bool responded = false;
    };

    void post(std::function<void()> work);
    void run();
    void notify(const UserNotificationRequest& request, const AddCompletion& completion);
    std::vector<std::string> actionList(const UserNotificationContent& content) const;
    bool serverReachable();
    void respond(std::uint32_t id, std::string actionIdentifier);
    void closed(std::uint32_t id, std::uint32_t reason);
    friend struct FreedesktopSignals;

    std::string applicationName_;
    SystemBus::Connection bus_;
    sd_bus_slot* actionSlot_ = nullptr;
    sd_bus_slot* closedSlot_ = nullptr;
    int wake_ = -1;

    // Touched only on the bus thread.
    std::weak_ptr<UserNotificationDelegate> delegate_;
    std::map<std::string, UserNotificationCategory> categories_;
    std::map<std::uint32_t, Shown> shown_;
    std::map<std::string, std::uint32_t> idsByRequest_;
    std::optional<bool> bodyMarkup_;

    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace vellumo
