#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace vellumo {

// The thread that owns the models views observe. Work posted from any thread runs
// there later, one item at a time, in the order it was posted.
class MainThread {
public:
    virtual ~MainThread() = default;
    virtual void post(std::function<void()> work) = 0;

    // Runs work on the main thread and waits for it, from another thread. When the main
    // thread does not get to it within `limit` (it may itself be waiting on the caller,
    // say while shutting down), the work is dropped and false is returned.
    bool runAndWait(const std::function<void()>& work, std::chrono::milliseconds limit = std::chrono::seconds(2))
    {
        struct Hop {
            std::mutex mutex;
            std::condition_variable done;
            bool ran = false;
            bool abandoned = false;
        };
        auto hop = std::make_shared<Hop>();
        // `work` is touched only while this call waits: an abandoned hop never runs it.
        post([hop, &work] {
            std::lock_guard lock(hop->mutex);
            if (hop->abandoned) return;
            work();
            hop->ran = true;
            hop->done.notify_all();
        });
        std::unique_lock lock(hop->mutex);
        hop->done.wait_for(lock, limit, [&] { return hop->ran; });
        if (!hop->ran) hop->abandoned = true;
        return hop->ran;
    }
};

} // namespace vellumo
