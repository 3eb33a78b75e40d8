#include "tray/MenuBarPresentation.h"

namespace vellumo {

MenuBarPresentation MenuBarPresentation::make(const Inputs& inputs)
{
    MenuBarPresentation presentation;
    presentation.state = inputs.state;
    presentation.items = RunningItem::list(inputs.downloads, inputs.activities, inputs.sessions, inputs.sessionsFolder,
                                           inputs.pace ? inputs.pace : [](const SessionActivity&) { return JobPace::onPace; });
    if (inputs.mcp && inputs.mcp->kind == MCPServerModel::Status::Kind::running) {
        presentation.mcpPort = inputs.mcp->port;
    }
    presentation.recordsAutomatically = inputs.automaticMeetingDetection;
    for (const auto& activity : inputs.activities)
        if (const auto* waiting = activity.stage.as<SessionActivity::Stage::WaitingForModel>()) {
            ++presentation.waitingForModel;
            if (!presentation.waitingModel) presentation.waitingModel = waiting->model;
        }
    return presentation;
}

} // namespace vellumo
