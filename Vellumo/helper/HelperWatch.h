#pragma once

#include "helper/HelperProgram.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace vellumo {

// Tells when the Helper starts or quits without looking at the process table on a timer, so
// an idle app is not woken for it. A running Helper is held by a pidfd, which becomes readable
// when it ends; a start shows as its listening socket appearing in (or leaving) the runtime
// folder, seen through inotify. Only where neither can tell (a kernel without pidfds, a folder
// inotify cannot watch) is the process table looked at every `fallback`. One thread of its own,
// asleep in poll(2) between events.
class HelperWatch {
public:
    struct Options {
        std::filesystem::path proc = "/proc";
        std::string executableName = HelperProgram::executableName;
        // The socket the Helper listens on; its folder is the one watched.
        std::filesystem::path socket;
        std::chrono::milliseconds fallback{30'000};
    };

    // `changed(running)` runs on the watch's thread each time what it sees changes; the first
    // look counts as a change only when the Helper runs.
    HelperWatch(Options options, std::function<void(bool running)> changed);
    ~HelperWatch();
    HelperWatch(const HelperWatch&) = delete;
    HelperWatch& operator=(const HelperWatch&) = delete;

    // Asks for a look now: for a Helper that came up without (yet) making its socket, e.g. one we started.
    void lookAgain();
    bool running() const { return running_.load(); }
    // How the watch learns of changes at the moment; for tests and diagnostics.
    bool holdsProcess() const { return holdsProcess_.load(); }
    bool watchesFolder() const { return watchesFolder_.load(); }

private:
    void run();
    void look();
    void releaseProcess();

    const Options options_;
    const std::function<void(bool)> changed_;
    int wake_ = -1;
    int inotify_ = -1;
    int pidfd_ = -1;
    std::atomic<bool> running_{false};
    std::atomic<bool> holdsProcess_{false};
    std::atomic<bool> watchesFolder_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace vellumo
