#pragma once

#include "meeting/qt/MeetingPageViewModel.h"

#include <functional>
#include <memory>

namespace vellumo {

class AppController;

// The desktop's side of the meeting page: its save and folder panels and the file manager.
namespace MeetingScreen {
std::shared_ptr<MeetingExportPanels> desktopPanels();
// The application's jobs behind the page: summarise and review (their outcomes come back on the
// main thread), retry and cancel, the settings, the count of valuable output, and the job now
// running on a meeting with a watch of changes.
void connectJobs(MeetingPageEnvironment& environment, const std::shared_ptr<AppController>& controller,
                 std::function<void()> openSettings);
} // namespace MeetingScreen

} // namespace vellumo
