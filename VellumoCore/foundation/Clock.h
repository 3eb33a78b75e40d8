#pragma once

#include <atomic>
#include <chrono>
#include <mutex>

namespace vellumo {

// The three clocks of the core, injectable so tests never sleep.
//  - now():        wall-clock time (dates in files, folder names)
//  - continuous(): CLOCK_BOOTTIME, keeps counting while the computer sleeps
//  - uptime():     CLOCK_MONOTONIC, stops while the computer sleeps
class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
    virtual Duration continuous() const = 0;
    virtual Duration uptime() const = 0;

    static Clock& system();
};

class SystemClock : public Clock {
public:
    std::chrono::system_clock::time_point now() const override;
    Duration continuous() const override;
    Duration uptime() const override;
};

// A clock that moves only when told to.
class ManualClock : public Clock {
public:
    explicit ManualClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{});

    std::chrono::system_clock::time_point now() const override;
    Duration continuous() const override;
    Duration uptime() const override;

    // Advances all three clocks.
    void advance(Duration by);
    // Time asleep: wall and continuous clocks move, uptime does not.
    void sleep(Duration by);
    // A wall-clock step (e.g. the user changed the time): only now() moves.
    void stepWallClock(Duration by);
    void setNow(std::chrono::system_clock::time_point time);

private:
    mutable std::mutex mutex_;
    std::chrono::system_clock::time_point wall_;
    Duration continuous_{};
    Duration uptime_{};
};

} // namespace vellumo
