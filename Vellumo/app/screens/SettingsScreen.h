#pragma once

#include "helper/SystemSettingsLinks.h"

#include <functional>
#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace vellumo {

class AppController;
class MainThread;
class SettingsModel;
class SettingsPageViewModel;

// The settings page: its model over the controller's services, its view model in the
// engine, and its view in the window's settings slot.
class SettingsScreen {
public:
    SettingsScreen();
    ~SettingsScreen();
    SettingsScreen(const SettingsScreen&) = delete;
    SettingsScreen& operator=(const SettingsScreen&) = delete;

    // Before the window's QML loads. `serverChanged` keeps whatever else followed the MCP
    // server's changes (the tray) informed, since the server tells one listener.
    void build(AppController& controller, QQmlEngine& engine, MainThread& mainThread, std::function<void()> serverChanged);
    // After the window exists.
    void place(QQmlEngine& engine, QQuickWindow& window);
    // Brings the page's About pane into view, now or when the page next shows.
    void showAbout();
    // Starts the desktop's settings on `pane`; false when no settings program could be started.
    static bool openDesktopSettings(SystemSettingsPane pane);
    // Keeps the record of model downloads under way, and, once the introduction is behind
    // the user, goes on with those that quitting cut off and the user's choices still need.
    static void resumeInterruptedDownloads(AppController& controller);

private:
    std::shared_ptr<SettingsModel> model_;
    std::unique_ptr<SettingsPageViewModel> view_;
};

} // namespace vellumo
