#pragma once

#include "notifications/NotificationRouter.h"

#include <optional>
#include <string>

namespace vellumo {

class AppController;

// Builds what the whole application shares (navigation, the session index, the review prompt,
// the logs, analytics, notification routing, the updater) and starts the settings observers.
struct ShellInstaller {
    static bool navigation(AppController& app);
    static bool reviewPrompt(AppController& app);
    static bool index(AppController& app);
    static bool logTargets(AppController& app);
    static bool launchRecord(AppController& app);
    static bool analytics(AppController& app);
    static bool notificationRouter(AppController& app);
    static bool startSettingObservers(AppController& app);
    static bool startUpdater(AppController& app);
    static bool startPersonProperties(AppController& app);
    // Main thread.
    static void sendPersonProperties(AppController& app);
    static void settingChanged(AppController& app, const std::string& name, std::optional<bool> enabled);
    static void notificationRoute(AppController& app, const NotificationRoute& route);
};

} // namespace vellumo
