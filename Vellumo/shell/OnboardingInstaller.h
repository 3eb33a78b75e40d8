#pragma once

namespace vellumo {

class AppController;

// Builds the introduction's state and its permission and download rows, and opens the
// window for it at launch when it is still to be done.
struct OnboardingInstaller {
    static bool firstRun(AppController& app);
    static bool permissions(AppController& app);
    static bool downloads(AppController& app);
    static bool startShowWindow(AppController& app);
};

} // namespace vellumo
