#include "notifications/NotificationRouting.h"

namespace vellumo {

namespace {

std::optional<std::string> lookup(const NotificationUserInfo& userInfo, const char* key)
{
    auto found = userInfo.find(key);
    if (found == userInfo.end()) return std::nullopt;
    return found->second;
}

} // namespace

std::optional<VellumoNotification::Kind> NotificationPayload::kind(const NotificationUserInfo& userInfo)
{
    auto text = lookup(userInfo, VellumoNotification::kindKey);
    return text ? VellumoNotification::kindFromID(*text) : std::nullopt;
}

std::optional<std::string> NotificationPayload::session(const NotificationUserInfo& userInfo)
{
    return lookup(userInfo, VellumoNotification::sessionKey);
}

std::optional<VellumoNotification::Action> NotificationPayload::action(const NotificationUserInfo& userInfo)
{
    auto text = lookup(userInfo, VellumoNotification::actionKey);
    return text ? VellumoNotification::actionFromID(*text) : std::nullopt;
}

bool NotificationPresentation::isProblem(VellumoNotification::Kind kind)
{
    using K = VellumoNotification::Kind;
    return kind == K::recordingFailedToStart || kind == K::recordingNotFinalised || kind == K::transcriptionFailed;
}

NotificationPresentation::Decision NotificationPresentation::decide(std::optional<VellumoNotification::Kind> kind, bool appInFront)
{
    if (!kind || isProblem(*kind)) return Decision::present;
    return appInFront ? Decision::suppress : Decision::present;
}

NotificationRoute NotificationRouting::route(std::optional<VellumoNotification::Kind> kind,
                                             std::optional<VellumoNotification::Action> action,
                                             const std::optional<std::string>& session, bool dismissed)
{
    if (dismissed) return NotificationRoute::ignore();
    if (action == VellumoNotification::Action::openSystemSettings) return NotificationRoute::openSystemSettings();
    if (kind == VellumoNotification::Kind::transcriptionFailed && session) return NotificationRoute::openMeeting(*session);
    return NotificationRoute::openWindow();
}

bool NotificationPermissionMoment::shouldAsk(bool occasion, bool askedAlreadyThisLaunch, bool stoppingForShutdown,
                                             bool stoppingForSleep, bool underUITestLaunch)
{
    return occasion && !askedAlreadyThisLaunch && !stoppingForShutdown && !stoppingForSleep && !underUITestLaunch;
}

bool NotificationPermissionMoment::needsRequest(NotificationAuthorizationStatus status)
{
    return status == NotificationAuthorizationStatus::notDetermined;
}

} // namespace vellumo
