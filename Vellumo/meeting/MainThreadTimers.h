#pragma once

#include <chrono>
#include <functional>

namespace vellumo {

// Delayed work on the main thread: the page's settle delays and the player's ticker. The
// returned function cancels the work when it has not run yet (calling it later is harmless).
class MainThreadTimers {
public:
    virtual ~MainThreadTimers() = default;
    virtual std::function<void()> after(std::chrono::milliseconds delay, std::function<void()> work) = 0;
};

} // namespace vellumo
