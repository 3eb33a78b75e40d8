#include "notifications/NotificationRouter.h"

namespace vellumo {

NotificationRouter::NotificationRouter(std::weak_ptr<NotificationRouteHandler> controller, RunOnMainAndWait runOnMainAndWait,
                                       PostToMain postToMain)
    : controller_(std::move(controller)), runOnMainAndWait_(std::move(runOnMainAndWait)), postToMain_(std::move(postToMain))
{
}

NotificationPresentationOptions NotificationRouter::willPresent(const NotificationUserInfo& userInfo)
{
    const NotificationPresentationOptions shown{true, true};
    auto kind = NotificationPayload::kind(userInfo);
    auto decision = NotificationPresentation::Decision::present;
    bool controllerGone = false;
    runOnMainAndWait_([&] {
        auto controller = controller_.lock();
        if (!controller) {
            controllerGone = true;
            return;
        }
        decision = NotificationPresentation::decide(kind, controller->isAppInFront());
    });
    if (controllerGone || decision != NotificationPresentation::Decision::suppress) return shown;
    return {};
}

void NotificationRouter::didReceive(const UserNotificationResponse& response)
{
    const bool dismissed = response.actionIdentifier == UserNotificationResponse::dismissActionIdentifier;
    NotificationRoute route = NotificationRouting::route(NotificationPayload::kind(response.userInfo),
                                                         NotificationPayload::action(response.userInfo),
                                                         NotificationPayload::session(response.userInfo), dismissed);
    postToMain_([controller = controller_, route] {
        if (auto c = controller.lock()) c->handle(route);
    });
}

} // namespace vellumo
