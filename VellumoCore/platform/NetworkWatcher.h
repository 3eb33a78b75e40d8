#pragma once

#include "platform/PowerWatchThread.h"

#include <functional>
#include <optional>
#include <string>

namespace vellumo {

// The network coming back, from NetworkManager's StateChanged signal on the system bus: reported
// each time the computer reaches full (global) connectivity from a lesser state. Without
// NetworkManager nothing is reported, and work that waits for the network keeps to its timers.
class NetworkWatcher {
public:
    // Runs on the watcher's thread.
    using Handler = std::function<void()>;

    // NetworkManager's global state "connected" (NM_STATE_CONNECTED_GLOBAL).
    static constexpr unsigned connectedGlobal = 70;
    // Whether going from `before` to `after` brings the network back; `before` is none when
    // the state was not known (NetworkManager not running when watching began).
    static bool cameOnline(std::optional<unsigned> before, unsigned after);

    // The system bus at `busAddress` (a private bus in tests), else the system bus.
    explicit NetworkWatcher(std::optional<std::string> busAddress = std::nullopt);
    ~NetworkWatcher();
    NetworkWatcher(const NetworkWatcher&) = delete;
    NetworkWatcher& operator=(const NetworkWatcher&) = delete;

    // False when the system bus cannot be reached; then nothing is reported.
    bool start(Handler onOnline);
    void stop();

private:
    std::optional<std::string> busAddress_;
    PowerWatchThread thread_;
};

} // namespace vellumo
