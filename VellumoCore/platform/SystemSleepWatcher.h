#pragma once

#include "foundation/FileDescriptor.h"
#include "platform/PowerWatchThread.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace vellumo {

// The computer's sleep and wake, from logind's PrepareForSleep signal on the system bus.
// While it watches it holds a delay inhibitor, so logind waits (up to its own limit) until
// the application has finished what must not be cut off by sleep, such as finalising an
// automatic recording, and says so with `readyToSleep`. The inhibitor is taken again on wake.
class SystemSleepWatcher {
public:
    // true: the computer is about to sleep; false: it woke. Runs on the watcher's thread.
    using Handler = std::function<void(bool goingToSleep)>;

    // The system bus at `busAddress` (a private bus in tests), else the system bus.
    explicit SystemSleepWatcher(std::optional<std::string> busAddress = std::nullopt);
    ~SystemSleepWatcher();
    SystemSleepWatcher(const SystemSleepWatcher&) = delete;
    SystemSleepWatcher& operator=(const SystemSleepWatcher&) = delete;

    // False when logind cannot be reached; then sleep and wake are not reported.
    bool start(Handler handler);
    void stop();
    // Lets the pending sleep go ahead: the delay inhibitor is released. Any thread.
    void readyToSleep();
    bool holdsInhibitor() const;

private:
    std::optional<std::string> busAddress_;
    mutable std::mutex mutex_;
    FileDescriptor inhibitor_; // the delay lock; closing it releases the lock
    PowerWatchThread thread_;
};

} // namespace vellumo
