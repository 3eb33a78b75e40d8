#include "app/MeetingsListLinks.h"

#include "shell/AppController.h"

namespace vellumo {

MeetingsListViewModel::Links meetingsListLinks(const std::shared_ptr<AppController>& controller)
{
    MeetingsListViewModel::Links links;
    if (!controller) return links;
    links.activity = &controller->sessionActivity();
    const std::weak_ptr<AppController> weak = controller;
    links.cancel = [weak](const std::filesystem::path& folder, SessionActivity::Pipeline pipeline) {
        if (auto app = weak.lock()) app->cancelJob(folder, pipeline);
    };
    links.liveStartedAt = [weak]() -> std::optional<SystemTime> {
        auto app = weak.lock();
        return app ? app->liveTranscript().startedAt()() : std::nullopt;
    };
    return links;
}

} // namespace vellumo
