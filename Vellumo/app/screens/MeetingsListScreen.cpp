#include "app/screens/MeetingsListScreen.h"

#include "shell/AppController.h"
#include "shell/LiveFeature.h"
#include "shell/MeetingActionsFeature.h"
#include "shell/RoadFeature.h"

namespace vellumo {

MeetingsListViewModel::Links meetingsListLinks(const std::shared_ptr<AppController>& controller)
{
    MeetingsListViewModel::Links links;
    if (!controller) return links;
    links.activity = &controller->road().sessionActivity();
    const std::weak_ptr<AppController> weak = controller;
    links.cancel = [weak](const std::filesystem::path& folder, SessionActivity::Pipeline pipeline) {
        if (auto app = weak.lock()) app->meetingActions().cancelJob(folder, pipeline);
    };
    links.liveStartedAt = [weak]() -> std::optional<SystemTime> {
        auto app = weak.lock();
        return app ? app->live().model().startedAt()() : std::nullopt;
    };
    return links;
}

} // namespace vellumo
