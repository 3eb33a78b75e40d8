#pragma once

namespace vellumo {

class AppController;

// Builds Ask: its saved sessions and the sessions model over the language host.
struct AskInstaller {
    static bool history(AppController& app);
    static bool model(AppController& app);
};

} // namespace vellumo
