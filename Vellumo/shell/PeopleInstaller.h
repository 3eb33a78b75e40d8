#pragma once

namespace vellumo {

class AppController;

// Builds the people list and the counter of speaker changes it follows.
struct PeopleInstaller {
    static bool speakerChanges(AppController& app);
    static bool peopleModel(AppController& app);
};

} // namespace vellumo
