#pragma once

#include "common/MainThread.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vellumo {

class HelperConnectionModel;
class SettingsStore;

// Keeps the Helper running while the app runs, never in the foreground: launches it at
// start when it is installed and not running, relaunches it with a growing delay when it
// quits or does not come up, refreshes the connection when it appears and pairs once per
// appearance. While "helperDisconnected" is set it neither launches nor pairs. Confined to
// the main thread; each pending reaction carries a generation and does nothing once a newer
// one replaced it.
class HelperSupervisor : public std::enable_shared_from_this<HelperSupervisor> {
public:
    using Duration = std::chrono::milliseconds;
    using Instant = std::chrono::steady_clock::time_point;

    // Tells when the Helper may have started or quit; lives until the supervisor stops.
    class Watch {
    public:
        virtual ~Watch() = default;
        // Look again now: the Helper was found running where the watch had not said so.
        virtual void lookAgain() = 0;
    };

    struct Dependencies {
        std::function<bool()> isRunning;
        std::function<bool()> isInstalled;
        // Starts the Helper; `done` gets the failure or null, from any thread.
        std::function<void(std::function<void(std::exception_ptr)> done)> launch;
        // Runs work on the main thread once the delay has passed.
        std::function<void(Duration, std::function<void()>)> after;
        // The continuous clock.
        std::function<Instant()> now;
        // Starts a watch that calls `changed` (from any thread) when the running programs may have
        // changed; none: only handleWorkspaceChange tells.
        std::function<std::unique_ptr<Watch>(std::function<void()> changed)> watch;
    };

    struct Backoff {
        Duration next{1000};
    };

    static constexpr Duration maximumDelay{300'000};
    static constexpr Duration steadyUptime{30'000};

    static std::shared_ptr<HelperSupervisor> make(HelperConnectionModel& connection, SettingsStore& defaults,
                                                  MainThread& mainThread, Dependencies dependencies);

    void start();
    void stop();
    // The running programs changed.
    void handleWorkspaceChange();

    const Backoff& backoff() const { return backoff_; }
    bool launchFailed() const { return launchFailed_; }

private:
    HelperSupervisor(HelperConnectionModel& connection, SettingsStore& defaults, MainThread& mainThread,
                     Dependencies dependencies);
    bool mayLaunch() const;
    void helperAppeared(std::uint64_t event);
    void restartWithBackoff();
    void launchHelper(std::uint64_t restart);
    void lookAgain();

    HelperConnectionModel& connection_;
    SettingsStore& defaults_;
    MainThread& mainThread_;
    Dependencies dependencies_;
    Backoff backoff_;
    std::unique_ptr<Watch> watch_;
    std::optional<Instant> launchedAt_;
    bool triedPairing_ = false;
    bool helperPresent_ = false;
    bool launchFailed_ = false;
    bool watching_ = false;
    std::uint64_t eventGeneration_ = 0;
    std::uint64_t restartGeneration_ = 0;
    std::uint64_t launchCheckGeneration_ = 0;
};

} // namespace vellumo
