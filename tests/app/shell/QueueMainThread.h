#pragma once

#include "MainThread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vellumo::test {

// A main thread the test drives itself: posted work waits until the test runs it.
class QueueMainThread : public MainThread {
public:
    void post(std::function<void()> work) override
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
        }
        wake_.notify_all();
    }

    // Runs what is queued, including what that work posts, until nothing is left.
    void runPending()
    {
        while (runOne()) {
        }
    }

    // Runs the first queued item; false when there was none.
    bool runOne()
    {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                return false;
            }
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        work();
        return true;
    }

    // Runs queued work until `done` holds or the time is up.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            {
                std::unique_lock lock(mutex_);
                if (queue_.empty() && !wake_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) {
                    return done();
                }
            }
            runOne();
        }
        return true;
    }

    // Waits until something is queued or the time is up; whether something is.
    bool waitForWork(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        return wake_.wait_for(lock, limit, [&] { return !queue_.empty(); });
    }

    std::size_t pending()
    {
        std::lock_guard lock(mutex_);
        return queue_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
};

} // namespace vellumo::test
