#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

namespace vellumo {

// The last word on quitting: once armed, the process ends by `limit` whatever is still
// waiting. Teardown normally finishes well before; when a thread it must wait for is stuck
// (a peer that never answers, a lock never given back), the expiry runs on the deadline's own
// thread and ends the process, so quitting can never hang. Disarmed by destruction, which
// returns at once. Arm it only after what must be on disk (a recording's files) was written.
class ExitDeadline {
public:
    // Runs when the deadline passes; must not return for the process to end (the default
    // ends it at once with the status given to `arm`, without running destructors).
    using Expiry = std::function<void()>;

    ExitDeadline() = default;
    ~ExitDeadline();
    ExitDeadline(const ExitDeadline&) = delete;
    ExitDeadline& operator=(const ExitDeadline&) = delete;

    // Starts the count; a second call is ignored (the first deadline stands).
    void arm(std::chrono::milliseconds limit, int status = 0, Expiry onExpiry = {});
    bool isArmed() const { return watchdog_.joinable(); }

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread watchdog_;
};

} // namespace vellumo
