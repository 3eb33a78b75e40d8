#pragma once

#include "tray/TrayMenu.h"
#include "tray/TrayPanelContent.h"

namespace vellumo {

// The tray panel's content for one presentation: which recording block shows with which
// texts, the first three running jobs and downloads with the count of the rest, the
// automatic-recording switch and whether there is an update command.
struct MenuBarPanelContent {
    static constexpr std::size_t listedWork = 3;

    static TrayPanelContent make(const MenuBarPresentation& presentation, const TrayMenu::Options& options);
    static TrayPanelContent::Status status(const MenuBarPresentation& presentation);
    static TrayPanelContent::Work work(const RunningItem& item);
};

} // namespace vellumo
