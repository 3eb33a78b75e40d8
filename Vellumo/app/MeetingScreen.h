#pragma once

#include "meeting/qt/MeetingPageViewModel.h"

#include <memory>

namespace vellumo {

// The desktop's side of the meeting page: its save and folder panels and the file manager.
namespace MeetingScreen {
std::shared_ptr<MeetingExportPanels> desktopPanels();
} // namespace MeetingScreen

} // namespace vellumo
