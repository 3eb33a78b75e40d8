#pragma once

#include "shell/AppEnvironment.h"

#include "audio/AudioAccessProbe.h"
#include "common/MainThread.h"
#include "foundation/Clock.h"
#include "foundation/NotificationCenter.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace vellumo {

// What every feature of the application gets from the composition root, beside what it takes
// from the features built before it: the environment, whether the application still lives and
// whether it is shutting down, and the construction log.
struct FeatureContext {
    const AppEnvironment& env;
    // The application while it lives; work that arrives after it went does nothing.
    std::weak_ptr<const void> alive;
    // Requested when the application shuts down: ends the waits for downloads, and every
    // reaction of the main thread stands still from then on.
    std::stop_token quitting;
    // Notes one step of construction in the application's log, and whether this build has it.
    std::function<void(const std::string& name, bool built)> step;
    // The environment's, held apart so that work arriving late still finds it.
    MainThread* mainThread = env.mainThread;

    MainThread& main() const { return *mainThread; }
    SettingsStore& defaults() const { return *env.defaults; }
    const Clock& clock() const { return env.clock ? *env.clock : Clock::system(); }
    bool shutDown() const { return quitting.stop_requested(); }
    // Runs work on the main thread later, unless the application is gone by then.
    void post(std::function<void()> work) const;
    // The same as a closure, for the objects that take one.
    std::function<void(std::function<void()>)> poster() const;
    // Follows a setting's change notification on the main thread; `react` gets its "enabled"
    // flag, if it carries one, and is not called once the application is shutting down.
    ObservationToken observeSetting(const char* name, std::function<void(std::optional<bool> enabled)> react) const;
    // What the sound server says of the microphone now (or the environment's stand-in).
    AudioAccess::Microphone microphoneAccessNow() const;
    // Bytes of memory the models may count on.
    std::uint64_t physicalMemory() const;
};

} // namespace vellumo
