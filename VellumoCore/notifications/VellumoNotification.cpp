#include "notifications/VellumoNotification.h"

#include "Strings.h"
#include "log/PipelineLog.h"

namespace vellumo {

namespace {

constexpr std::string_view kKindIDs[] = {"recording.started", "recording.stopped", "recording.failedToStart",
                                         "recording.notFinalised", "transcription.failed"};
constexpr std::string_view kActionIDs[] = {"openVellumo", "openSystemSettings"};

template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

using N = VellumoNotification;

} // namespace

std::string_view VellumoNotification::kindID(Kind kind) { return kKindIDs[static_cast<std::size_t>(kind)]; }

std::optional<VellumoNotification::Kind> VellumoNotification::kindFromID(std::string_view id)
{
    for (std::size_t i = 0; i < std::size(kKindIDs); ++i)
        if (kKindIDs[i] == id) return static_cast<Kind>(i);
    return std::nullopt;
}

std::string_view VellumoNotification::actionID(Action action) { return kActionIDs[static_cast<std::size_t>(action)]; }

std::optional<VellumoNotification::Action> VellumoNotification::actionFromID(std::string_view id)
{
    for (std::size_t i = 0; i < std::size(kActionIDs); ++i)
        if (kActionIDs[i] == id) return static_cast<Action>(i);
    return std::nullopt;
}

std::string VellumoNotification::title() const
{
    return std::visit(
        Overloaded{
            [](const RecordingStarted&) {
                return Strings::localized("notification.recordingStarted.title", "Title of the automatic-recording start notification.");
            },
            [](const RecordingStopped&) {
                return Strings::localized("notification.recordingStopped.title", "Title of a recording-stop notification.");
            },
            [](const RecordingFailedToStart&) { return Strings::localized("menubar.status.failed.title", "Recording could not start."); },
            [](const RecordingNotFinalised&) {
                return Strings::localized("menubar.status.unsaved.title", "Recording session details were not saved.");
            },
            [](const TranscriptionFailed&) {
                return Strings::localized("notification.transcriptionFailed.title", "Title when transcription fails.");
            },
        },
        value);
}

std::optional<std::string> VellumoNotification::subtitle() const
{
    return std::visit(Overloaded{
                          [](const RecordingStarted& n) -> std::optional<std::string> { return n.source; },
                          [](const RecordingStopped& n) -> std::optional<std::string> { return n.source; },
                          [](const TranscriptionFailed& n) -> std::optional<std::string> { return n.session; },
                          [](const auto&) -> std::optional<std::string> { return std::nullopt; },
                      },
                      value);
}

std::string VellumoNotification::body() const
{
    return std::visit(
        Overloaded{
            [](const RecordingStarted&) {
                return Strings::localized("notification.recordingStarted.body",
                                          "Explains what automatic recording captures and when it stops.");
            },
            [](const RecordingStopped& n) { return stopReasonText(n.reason, n.promise); },
            [](const RecordingFailedToStart& n) {
                return n.microphoneDenied
                           ? Strings::localized("permission.microphone.denied",
                                                "Vellumo cannot record until microphone access is enabled.")
                           : Strings::localized("menubar.status.failed.body", "The input device failed and nothing was captured.");
            },
            [](const RecordingNotFinalised& n) {
                return Strings::format("menubar.blocked.notFinalised",
                                       "Audio from the named time exists, but session details were not written.", {n.atTime});
            },
            [](const TranscriptionFailed&) {
                return Strings::localized("notification.transcriptionFailed.body",
                                          "Reassures that failed transcription did not alter the recording.");
            },
        },
        value);
}

std::string VellumoNotification::stopReasonText(StopReason reason, TranscriptionPromise promise)
{
    std::string reasonText;
    switch (reason) {
    case StopReason::meetingEnded:
        reasonText = Strings::localized("notification.stop.meetingEnded", "A recording stopped because its meeting ended.");
        break;
    case StopReason::detectionDisabled:
        reasonText = Strings::localized("notification.stop.detectionDisabled",
                                        "A recording stopped because automatic recording was disabled.");
        break;
    case StopReason::systemSleep:
        reasonText = Strings::localized("notification.stop.systemSleep", "A recording stopped because the Mac is going to sleep.");
        break;
    case StopReason::safetyLimit:
        reasonText = Strings::localized("notification.stop.safetyLimit", "A recording stopped at the eight-hour safety limit.");
        break;
    }
    std::string promiseText;
    switch (promise) {
    case TranscriptionPromise::notPromised:
        promiseText = Strings::localized("notification.recordingSaved", "The recording was saved.");
        break;
    case TranscriptionPromise::now:
        promiseText = Strings::localized("menubar.status.capped.body", "The recording was saved and is being transcribed.");
        break;
    case TranscriptionPromise::whenPluggedIn:
        promiseText = Strings::localized("menubar.blocked.capped.whenPluggedIn", "The meeting was saved and will be transcribed on power.");
        break;
    case TranscriptionPromise::whenModelDownloaded:
        promiseText = Strings::localized("notification.promise.whenModelDownloaded",
                                         "The recording was saved; it is transcribed once the speech model is downloaded.");
        break;
    }
    return reasonText + " " + promiseText;
}

std::optional<std::string> VellumoNotification::session() const
{
    return std::visit(Overloaded{
                          [](const RecordingFailedToStart&) -> std::optional<std::string> { return std::nullopt; },
                          [](const auto& n) -> std::optional<std::string> { return n.session; },
                      },
                      value);
}

std::optional<VellumoNotification::Action> VellumoNotification::action() const
{
    return std::visit(Overloaded{
                          [](const RecordingStarted&) -> std::optional<Action> { return std::nullopt; },
                          [](const RecordingStopped&) -> std::optional<Action> { return std::nullopt; },
                          [](const RecordingFailedToStart& n) -> std::optional<Action> {
                              return n.microphoneDenied ? Action::openSystemSettings : Action::openVellumo;
                          },
                          [](const auto&) -> std::optional<Action> { return Action::openVellumo; },
                      },
                      value);
}

NotificationUserInfo VellumoNotification::userInfo() const
{
    NotificationUserInfo info{{kindKey, std::string(kindID(kind()))}};
    if (auto s = session()) info[sessionKey] = *s;
    if (auto a = action()) info[actionKey] = std::string(actionID(*a));
    return info;
}

std::string VellumoNotification::requestIdentifier() const
{
    auto s = session();
    return s ? *s + "." + std::string(kindID(kind())) : std::string(kindID(kind()));
}

std::string VellumoNotification::threadIdentifier() const
{
    auto s = session();
    return s ? "session." + *s : std::string("vellumo.app");
}

std::string VellumoNotification::categoryIdentifier(Action action) { return "vellumo.action." + std::string(actionID(action)); }

std::string VellumoNotification::actionTitle(Action action)
{
    switch (action) {
    case Action::openVellumo: return Strings::localized("notification.action.openVellumo", "Opens Vellumo from a notification.");
    case Action::openSystemSettings: return Strings::localized("permission.action.openSystemSettings", "Opens System Settings.");
    }
    return {};
}

UserNotificationRequest VellumoNotification::request() const
{
    UserNotificationContent content;
    content.title = title();
    content.subtitle = subtitle();
    content.body = body();
    content.threadIdentifier = threadIdentifier();
    content.interruptionLevel = NotificationInterruptionLevel::active;
    content.userInfo = userInfo();
    if (auto a = action()) content.categoryIdentifier = categoryIdentifier(*a);
    return UserNotificationRequest{requestIdentifier(), std::move(content)};
}

void VellumoNotification::post(const VellumoNotification& notification, UserNotificationCenter* center)
{
    if (!center) return;
    center->add(notification.request(), [](std::exception_ptr error) {
        if (!error) return;
        PipelineLog::logError(PipelineStage::app, PipelineSeverity::warn, std::nullopt, error,
                              [](const std::string& detail) { return "notification failed: " + detail; });
    });
}

std::vector<UserNotificationCategory> VellumoNotification::categories()
{
    std::vector<UserNotificationCategory> result;
    for (Action action : {Action::openVellumo, Action::openSystemSettings})
        result.push_back({categoryIdentifier(action), {{std::string(actionID(action)), actionTitle(action), true}}});
    return result;
}

void VellumoNotification::registerCategories(std::weak_ptr<UserNotificationDelegate> delegate, UserNotificationCenter* center)
{
    if (!center) return;
    center->setDelegate(std::move(delegate));
    center->setCategories(categories());
}

void VellumoNotification::checkSettings(UserNotificationCenter* center)
{
    if (!center) return;
    center->getAuthorizationStatus([center](NotificationAuthorizationStatus status) {
        if (status == NotificationAuthorizationStatus::notDetermined) center->requestAuthorization([](bool) {});
    });
}

} // namespace vellumo
