#include "foundation/ExitDeadline.h"

#include <cstdlib>

namespace vellumo {

ExitDeadline::~ExitDeadline()
{
    if (!watchdog_.joinable()) return;
    watchdog_.request_stop();
    watchdog_.join();
}

void ExitDeadline::arm(std::chrono::milliseconds limit, int status, Expiry onExpiry)
{
    if (watchdog_.joinable()) return;
    if (!onExpiry) onExpiry = [status] { std::_Exit(status); };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    watchdog_ = std::jthread([this, deadline, onExpiry = std::move(onExpiry)](std::stop_token stop) {
        {
            std::unique_lock lock(mutex_);
            (void)wake_.wait_until(lock, stop, deadline, [] { return false; });
        }
        // Disarmed first: the process is ending on its own.
        if (stop.stop_requested()) return;
        onExpiry();
    });
}

} // namespace vellumo
