#include "shell/NotificationsFeature.h"

#include "shell/LibraryFeature.h"
#include "shell/WindowFeature.h"

#include "notifications/NotificationRouting.h"
#include "notifications/VellumoNotification.h"

namespace vellumo {

NotificationsFeature::NotificationsFeature(const FeatureContext& context, Needs needs) : context_(context), needs_(needs)
{
    if (auto* center = context_.env.notificationCenter) {
        auto* main = context_.mainThread;
        // Held as long as the application lives, as the router's handler.
        std::shared_ptr<NotificationRouteHandler> handler(context_.alive.lock(), this);
        router_ = std::make_shared<NotificationRouter>(
            handler, [main](const std::function<void()>& work) { main->runAndWait(work); },
            [main](std::function<void()> work) { main->post(std::move(work)); });
        VellumoNotification::registerCategories(router_, center);
    }
    context_.step("notificationRouter", router_ != nullptr);
}

NotificationsFeature::~NotificationsFeature() = default;

void NotificationsFeature::checkSettingsOnce(bool shouldAsk, bool shuttingDown, bool goingToSleep)
{
    const auto& env = context_.env;
    if (!NotificationPermissionMoment::shouldAsk(shouldAsk, askedThisLaunch_, shuttingDown, goingToSleep,
                                                 env.underLaunchConfiguration))
        return;
    askedThisLaunch_ = true;
    if (env.checkNotificationSettings) {
        env.checkNotificationSettings();
    } else if (env.notificationCenter) {
        VellumoNotification::checkSettings(env.notificationCenter);
    }
}

bool NotificationsFeature::isAppInFront()
{
    const auto& isKey = context_.env.shell.isMainWindowKeyAndActive;
    return isKey && isKey();
}

void NotificationsFeature::handle(const NotificationRoute& route)
{
    const auto& shell = context_.env.shell;
    auto& index = needs_.library.index();
    if (std::holds_alternative<NotificationRoute::OpenMeeting>(route.value)) {
        const auto& wanted = std::get<NotificationRoute::OpenMeeting>(route.value).session;
        needs_.window.showWindow();
        index.reload();
        for (const auto& session : index.sessions()) {
            if (session.id == wanted) {
                needs_.window.navigation().openMeeting(session.id);
                if (shell.openMeeting) shell.openMeeting(session.id);
                break;
            }
        }
    } else if (std::holds_alternative<NotificationRoute::OpenWindow>(route.value)) {
        needs_.window.showWindow();
    } else if (std::holds_alternative<NotificationRoute::OpenSystemSettings>(route.value)) {
        if (shell.openSystemSettings) shell.openSystemSettings();
    }
}

} // namespace vellumo
