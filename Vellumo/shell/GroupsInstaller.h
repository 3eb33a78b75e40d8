#pragma once

namespace vellumo {

class AppController;

// Builds the meeting groups: their file and the model the window shows.
struct GroupsInstaller {
    static bool store(AppController& app);
    static bool model(AppController& app);
};

} // namespace vellumo
