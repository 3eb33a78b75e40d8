#include "foundation/ThreadReaper.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vellumo {

namespace {

class Reaper {
public:
    Reaper() : thread_([this] { run(); }) {}
    ~Reaper()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

    void adopt(std::thread thread)
    {
        {
            std::lock_guard lock(mutex_);
            adopted_.push_back(std::move(thread));
        }
        wake_.notify_one();
    }

private:
    void run()
    {
        for (;;) {
            std::thread next;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !adopted_.empty(); });
                if (adopted_.empty())
                    return;
                next = std::move(adopted_.front());
                adopted_.pop_front();
            }
            next.join();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::thread> adopted_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

void ThreadReaper::adopt(std::thread thread)
{
    if (!thread.joinable())
        return;
    // Never destroyed: an executor may be let go on its own thread while the process is already
    // running its static destructors, and must still find the reaper whole.
    static Reaper& reaper = *new Reaper;
    reaper.adopt(std::move(thread));
}

} // namespace vellumo
