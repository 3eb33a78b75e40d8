#pragma once

#include "notifications/NotificationRouting.h"
#include "platform/UserNotificationCenter.h"

#include <functional>
#include <memory>

namespace vellumo {

// What the router needs of the app controller: whether the app is in front (active
// with its main window key) and acting on a route. Called on the main thread.
class NotificationRouteHandler {
public:
    virtual ~NotificationRouteHandler() = default;
    virtual bool isAppInFront() = 0;
    virtual void handle(const NotificationRoute& route) = 0;
};

// The delegate of the notification centre: decides presentation and turns the
// user's responses into routes handed to the app controller on the main thread.
class NotificationRouter : public UserNotificationDelegate {
public:
    // Runs work on the main thread and waits for it (for answers that need window state).
    using RunOnMainAndWait = std::function<void(const std::function<void()>&)>;
    // Queues work on the main thread.
    using PostToMain = std::function<void(std::function<void()>)>;

    NotificationRouter(std::weak_ptr<NotificationRouteHandler> controller, RunOnMainAndWait runOnMainAndWait,
                       PostToMain postToMain);

    NotificationPresentationOptions willPresent(const NotificationUserInfo& userInfo) override;
    void didReceive(const UserNotificationResponse& response) override;

private:
    std::weak_ptr<NotificationRouteHandler> controller_;
    RunOnMainAndWait runOnMainAndWait_;
    PostToMain postToMain_;
};

} // namespace vellumo
