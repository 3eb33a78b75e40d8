#include "app/screens/DraftsScreen.h"

#include "foundation/AppPaths.h"
#include "shell/AppController.h"
#include "shell/MeetingActionsFeature.h"
#include "shell/RoadFeature.h"

#include <QMetaObject>

namespace vellumo {

DraftsScreen::DraftsScreen(std::shared_ptr<AppController> controller, QQmlEngine& engine) : controller_(controller)
{
    environment_.speakers = AppPaths::dataRoot() / "Speakers";
    environment_.writeOnDemand = [weak = controller_](ShareDraftKind kind, const std::filesystem::path& folder) {
        if (auto app = weak.lock()) app->meetingActions().writeDraft(kind, folder);
    };
    DraftsEnvironment::install(engine, environment_);
    const DraftActivityModel& activity = controller->road().draftActivity();
    // One report may change both the table and the generation: the pages hear of it once.
    auto queue = [this] {
        if (relayQueued_) return;
        relayQueued_ = true;
        QMetaObject::invokeMethod(&environment_, [this] { relay(); }, Qt::QueuedConnection);
    };
    stopWriting_ = activity.writing.observeChanges(queue);
    stopGeneration_ = activity.generation.observeChanges(queue);
    relay();
}

DraftsScreen::~DraftsScreen()
{
    if (controller_.lock()) {
        if (stopWriting_) stopWriting_();
        if (stopGeneration_) stopGeneration_();
    }
}

void DraftsScreen::relay()
{
    relayQueued_ = false;
    if (auto app = controller_.lock()) environment_.applyActivity(app->road().draftActivity().writing(), app->road().draftActivity().generation());
}

} // namespace vellumo
