#pragma once

namespace vellumo {

class AppController;

// Builds the Helper's connection and the keeper that keeps it running, and starts the keeper.
struct HelperInstaller {
    static bool connection(AppController& app);
    static bool supervisor(AppController& app);
    static bool startSupervisor(AppController& app);
};

} // namespace vellumo
