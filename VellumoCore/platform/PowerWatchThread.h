#pragma once

#include <functional>
#include <thread>

namespace vellumo {

// The thread behind a power notifier: runs a loop until told to stop. The loop waits on the
// given file descriptor, which becomes readable when the thread should end.
class PowerWatchThread {
public:
    PowerWatchThread();
    ~PowerWatchThread();
    PowerWatchThread(const PowerWatchThread&) = delete;
    PowerWatchThread& operator=(const PowerWatchThread&) = delete;

    // Stops any running loop, then runs `loop(wakeFd)` on a new thread.
    void start(std::function<void(int wakeFd)> loop);
    // Wakes the loop and waits for it, unless called from the loop itself (then it only wakes it).
    void stop();

private:
    int wakeFd_ = -1;
    std::thread thread_;
};

} // namespace vellumo
