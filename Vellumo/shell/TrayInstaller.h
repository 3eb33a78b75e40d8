#pragma once

namespace vellumo {

class AppController;

// Builds the status item and its menu, first of all long-lived objects, when the shell has a tray.
struct TrayInstaller {
    static bool menuBar(AppController& app);
};

} // namespace vellumo
