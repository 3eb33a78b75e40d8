#include "foundation/Clock.h"

#include <ctime>

namespace vellumo {

namespace {

Clock::Duration readClock(clockid_t id)
{
    timespec ts{};
    ::clock_gettime(id, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

} // namespace

Clock& Clock::system()
{
    static SystemClock instance;
    return instance;
}

std::chrono::system_clock::time_point SystemClock::now() const { return std::chrono::system_clock::now(); }
Clock::Duration SystemClock::continuous() const { return readClock(CLOCK_BOOTTIME); }
Clock::Duration SystemClock::uptime() const { return readClock(CLOCK_MONOTONIC); }

ManualClock::ManualClock(std::chrono::system_clock::time_point start) : wall_(start) {}

std::chrono::system_clock::time_point ManualClock::now() const
{
    std::lock_guard lock(mutex_);
    return wall_;
}

Clock::Duration ManualClock::continuous() const
{
    std::lock_guard lock(mutex_);
    return continuous_;
}

Clock::Duration ManualClock::uptime() const
{
    std::lock_guard lock(mutex_);
    return uptime_;
}

void ManualClock::advance(Duration by)
{
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
    continuous_ += by;
    uptime_ += by;
}

void ManualClock::sleep(Duration by)
{
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
    continuous_ += by;
}

void ManualClock::stepWallClock(Duration by)
{
    std::lock_guard lock(mutex_);
    wall_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
}

void ManualClock::setNow(std::chrono::system_clock::time_point time)
{
    std::lock_guard lock(mutex_);
    wall_ = time;
}

} // namespace vellumo
