#pragma once

#include "foundation/Clock.h"

#include <mutex>

namespace vellumo {

// When a job last showed progress, on the clock that stops while the computer sleeps, so a night
// asleep never counts as a stall. Shared by the coordinator and the running job's progress handlers.
class Heartbeat {
public:
    explicit Heartbeat(const Clock& clock) : clock_(clock), last_(clock.uptime()) {}

    void beat()
    {
        std::lock_guard lock(lock_);
        last_ = clock_.uptime();
    }
    Clock::Duration elapsed() const
    {
        std::lock_guard lock(lock_);
        return clock_.uptime() - last_;
    }

private:
    const Clock& clock_;
    mutable std::mutex lock_;
    Clock::Duration last_;
};

} // namespace vellumo
