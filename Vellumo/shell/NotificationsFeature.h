#pragma once

#include "shell/FeatureContext.h"

#include "notifications/NotificationRouter.h"

#include <memory>

namespace vellumo {

class LibraryFeature;
class WindowFeature;

// The desktop's notifications: the router that is the notification service's delegate and
// follows a tapped notification to its meeting or window, and the one request for permission
// per launch.
class NotificationsFeature : public NotificationRouteHandler {
public:
    struct Needs {
        WindowFeature& window;
        LibraryFeature& library;
    };
    NotificationsFeature(const FeatureContext& context, Needs needs);
    ~NotificationsFeature() override;

    // The delegate of the notification service; none without one.
    const std::shared_ptr<NotificationRouter>& router() const { return router_; }
    // Asks for notification permission once per launch, after the first recording result,
    // never while quitting or going to sleep.
    void checkSettingsOnce(bool shouldAsk, bool shuttingDown, bool goingToSleep);

    // NotificationRouteHandler, on the main thread.
    bool isAppInFront() override;
    void handle(const NotificationRoute& route) override;

private:
    FeatureContext context_;
    Needs needs_;
    bool askedThisLaunch_ = false;
    std::shared_ptr<NotificationRouter> router_;
};

} // namespace vellumo
